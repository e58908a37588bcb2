// The ANSI music player.
//
// Lengths are worked out exactly in integers: a note lasts
// D / Tempo / NoteLen * 240 ms and sounds Style / 8 of that, each rounded to
// the nearest millisecond with halves upwards; a rest lasts
// (240 div n) * (D div Tempo) ms.
//
// Two choices of ours where the command language leaves a gap:
// - A note length of 0 (a letter followed by "0") would divide by zero; the
//   note plays with DefaultLength instead, as a rest does with P0.
// - Lengths never wrap. The dot factor D stops at 65535, so more than ten
//   dots lengthen a note no further (they never turn it into a short one),
//   and a note or rest longer than 65535 ms lasts 65535 ms.
#include "viewer/music.h"

#include <algorithm>
#include <cmath>

#include "platform/pc.h"

ToneProcedure ToneProc = nullptr;
MusicSettings Music;

namespace {

constexpr uint8_t kCtrlC = 3;
constexpr uint32_t kTimerHz = 1193181;  // the divisor is kTimerHz div frequency
constexpr uint16_t kTimerControlPort = 0x43;
constexpr uint16_t kTimer2Port = 0x42;
constexpr uint16_t kSpeakerPort = 0x61;
constexpr uint8_t kTimer2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3
constexpr uint8_t kSpeakerBits = 0x03;       // timer 2 gate and speaker data
constexpr uint16_t kLowestTone = 18;         // at or below this nothing starts
constexpr uint32_t kLongestMs = 65535;
constexpr uint32_t kLargestFactor = 65535;
constexpr int kLastNote = 84;

std::array<uint16_t, 85> BuildNoteTable() {
    std::array<uint16_t, 85> table{};
    for (int n = 1; n <= kLastNote; ++n)
        table[static_cast<std::size_t>(n)] = static_cast<uint16_t>(std::lround(440.0 * std::pow(2.0, (n - 34) / 12.0)));
    return table;
}

// A beep the console is still sounding (a BEL just before the music) is
// let end first: it would sound over the note.
void StartTone(uint16_t frequency) {
    if (frequency <= kLowestTone) return;
    pc::WaitForBeep();
    uint32_t divisor = kTimerHz / frequency;
    pc::PortOut(kTimerControlPort, kTimer2SquareWave);
    pc::PortOut(kTimer2Port, static_cast<uint8_t>(divisor & 0xFF));
    pc::PortOut(kTimer2Port, static_cast<uint8_t>(divisor >> 8));
    pc::PortOut(kSpeakerPort, static_cast<uint8_t>(pc::PortIn(kSpeakerPort) | kSpeakerBits));
}

void StopTone() { pc::PortOut(kSpeakerPort, static_cast<uint8_t>(pc::PortIn(kSpeakerPort) & ~kSpeakerBits)); }

void CallToneProc(uint16_t frequency, uint16_t milliseconds) {
    (ToneProc ? ToneProc : DefaultToneProc)(frequency, milliseconds);
}

uint16_t Clamp16(uint64_t value, uint64_t limit) { return static_cast<uint16_t>(value > limit ? limit : value); }

// The music text and the reading position in it.
struct Reader {
    std::string_view text;
    std::size_t pos = 0;

    bool AtEnd() const { return pos >= text.size(); }
    uint8_t Peek() const { return static_cast<uint8_t>(text[pos]); }

    // A run of decimal digits as an unsigned 16-bit value, wrapping; 0 for none.
    uint16_t Number() {
        uint16_t value = 0;
        while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
            value = static_cast<uint16_t>(value * 10u + (Peek() - '0'));
            ++pos;
        }
        return value;
    }

    bool HasDigit() const { return !AtEnd() && Peek() >= '0' && Peek() <= '9'; }

    // Every "." or "," lengthens by half again.
    uint32_t Dots(uint32_t factor) {
        while (!AtEnd() && (Peek() == '.' || Peek() == ',')) {
            factor = std::min(factor + factor / 2, kLargestFactor);
            ++pos;
        }
        return factor;
    }
};

uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// Semitone of a note letter: its place in "CcDdEFfGgAaB".
int Semitone(uint8_t letter) {
    switch (letter) {
    case 'C': return 1;
    case 'D': return 3;
    case 'E': return 5;
    case 'F': return 6;
    case 'G': return 8;
    case 'A': return 10;
    default: return 12;  // 'B'
    }
}

// Nearest whole number of numerator / denominator, halves upwards.
uint64_t RoundDiv(uint64_t numerator, uint64_t denominator) {
    return (2 * numerator + denominator) / (2 * denominator);
}

void PlayNote(int index, uint16_t note_length, uint32_t factor) {
    uint16_t total = Clamp16(RoundDiv(uint64_t{factor} * 240, uint64_t{Music.Tempo} * note_length), kLongestMs);
    auto on = static_cast<uint16_t>(RoundDiv(uint64_t{Music.Style} * total, 8));
    auto off = static_cast<uint16_t>(total - on);
    uint16_t frequency = (index >= 1 && index <= kLastNote) ? NoteTable[static_cast<std::size_t>(index)] : 0;
    if (Music.Background) {
        CallToneProc(frequency, on);
        if (off != 0) CallToneProc(0, off);
    } else {
        // With no silence after it (legato), the tone runs on into the next
        // note; a frequency 0 then starts nothing and the old tone goes on.
        StartTone(frequency);
        pc::Delay(on);
        if (off != 0) {
            StopTone();
            pc::Delay(off);
        }
    }
}

void PlayRest(uint16_t n, uint32_t factor) {
    StopTone();
    if (n < 1 || n > 64) n = Music.DefaultLength;
    uint16_t length = Clamp16(uint64_t{240u / n} * (factor / Music.Tempo), kLongestMs);
    if (Music.Background)
        CallToneProc(0, length);
    else
        pc::Delay(length);
}

// A key waiting at the local keyboard is read; true when it is Ctrl-C.
bool CtrlCPressed() {
    if (!pc::KbdKeyPressed()) return false;
    uint8_t key = pc::KbdReadKey();
    if (key == 0) {
        pc::KbdReadKey();  // an extended key's scan code
        return false;
    }
    return key == kCtrlC;
}

void SetStyle(uint8_t c) {
    switch (c) {
    case 'S': Music.Style = 6; break;
    case 'N': Music.Style = 7; break;
    case 'L': Music.Style = 8; break;
    case 'B': Music.Background = true; break;
    case 'F': Music.Background = false; break;
    default: break;
    }
}

}  // namespace

const std::array<uint16_t, 85> NoteTable = BuildNoteTable();

void MusicInit() {
    Music = MusicSettings{};
    ToneProc = DefaultToneProc;
}

void DefaultToneProc(uint16_t frequency, uint16_t milliseconds) {
    if (frequency != 0)
        StartTone(frequency);
    else
        StopTone();
    pc::Delay(milliseconds);
}

void PlayMusic(std::string_view music) {
    Reader in{music};
    while (!in.AtEnd()) {
        uint32_t factor = 1000;
        uint16_t note_length = Music.DefaultLength;
        uint8_t c = Upper(in.Peek());
        ++in.pos;
        switch (c) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G': {
            int semitone = Semitone(c);
            if (!in.AtEnd() && (in.Peek() == '#' || in.Peek() == '+')) {
                ++semitone;
                ++in.pos;
            } else if (!in.AtEnd() && in.Peek() == '-') {
                --semitone;
                ++in.pos;
            }
            if (in.HasDigit()) {
                uint16_t n = in.Number();
                if (n != 0) note_length = n;
            }
            factor = in.Dots(factor);
            PlayNote(Music.Octave * 12 + semitone, note_length, factor);
            if (CtrlCPressed()) {
                StopTone();
                return;
            }
            break;
        }
        case 'N': {
            int n = in.Number();
            factor = in.Dots(factor);
            PlayNote(n < 1 ? 1 : (n > kLastNote ? kLastNote : n), note_length, factor);
            break;
        }
        case 'P': {
            uint16_t n = in.Number();
            PlayRest(n, in.Dots(factor));
            break;
        }
        case 'O': {
            uint16_t n = in.Number();
            Music.Octave = n > 6 ? 6 : n;
            break;
        }
        case '<':
            if (Music.Octave > 0) --Music.Octave;
            break;
        case '>':
            if (Music.Octave < 6) ++Music.Octave;
            break;
        case 'L': {
            uint16_t n = in.Number();
            Music.DefaultLength = (n >= 1 && n <= 64) ? n : 4;
            break;
        }
        case 'T': {
            uint16_t n = in.Number();
            Music.Tempo = (n >= 32 && n <= 255) ? n : 120;
            break;
        }
        case 'M':
            if (!in.AtEnd()) {
                SetStyle(Upper(in.Peek()));
                ++in.pos;
            }
            break;
        default: break;  // blanks, stray digits, other letters, punctuation
        }
    }
    StopTone();
}
