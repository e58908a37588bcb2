// The local ANSI interpreter: a plain state switch over the length of
// EscBuffer. It is deliberately not a general VT parser: sequences outside
// its subset (ESC[m, ESC[f, ESC[;5H, ...) must be dropped or drawn exactly as
// the door has always done, since the sysop's screen is expected to look
// like that.
#include "door/io/current_attr.h"
#include "door/io/local_ansi.h"

#include <algorithm>
#include <cstring>

#include "door/io/ansi_parameters.h"
#include "platform/pc.h"

LocalAnsiState LocalAnsi;
LocalSequences LocalSequenceRules = LocalSequences::Classic;

namespace {

constexpr uint8_t kEsc = 27;
constexpr std::size_t kEscBufferCapacity = 255;
// What EscBuffer holds of a sequence's parameters, after its ESC and "[".
constexpr std::size_t kMostParameterBytes = kEscBufferCapacity - 2;

// Bytes that text state does not hand straight to the console: ESC, NUL,
// BS, TAB, FF and DEL, which the interpreter handles itself.
constexpr pc::ConStopBytes kTextStops = pc::ConStopBytes::Of({kEsc, 0, 8, 9, 12, 127});
// While scrolls are counted, the console's own controls come to the state
// switch one by one too, so that a run of text is glyphs only and only its
// last glyph can wrap (and, on the last row, scroll).
constexpr pc::ConStopBytes kCountedStops = pc::ConStopBytes::Of({kEsc, 0, 7, 8, 9, 10, 12, 13, 127});

// Reads the digits at text[pos..end) as a 16-bit number and moves pos past them.
uint16_t TakeNumberAt(const uint8_t* text, std::size_t& pos, std::size_t end) {
    uint16_t number = 0;
    while (pos < end && IsAnsiDigit(text[pos])) {
        number = static_cast<uint16_t>(number * 10 + (text[pos] - '0'));
        ++pos;
    }
    return number;
}

// A move whose target lies outside the window leaves the cursor in place;
// the console ignores such targets itself, and the sums are taken in full
// width so that a huge count never wraps round to a cell inside.
void MoveBy(int dx, int dy) { pc::ConGotoXY(pc::ConWhereX() + dx, pc::ConWhereY() + dy); }

// Set while LocalWriteBytesUntil runs: the interpreter's console writes then
// count the window's scrolls, and say whether the row the last one brought
// in still has nothing drawn on it (an ESC's glyph that wraps is followed by
// the next byte's, in the same step).
bool counting_scrolls = false;
bool row_fresh = false;

// A write the console carries out may scroll the window: an LF on its last
// row, or a glyph in its last column on that row, which wraps. Either way the
// cursor stays on the row it was on, which no other write does (a glyph
// moves right or down, an LF down), so the scroll is seen without knowing
// how tall the window is.
bool Scrolled(uint8_t b, int x0, int y0) {
    const int x1 = pc::ConWhereX(), y1 = pc::ConWhereY();
    if (y1 != y0) return false;
    if (b == 10) return true;
    return b != 13 && b != 8 && b != 7 && x1 == 1 && x0 != 1;
}

// Every byte the interpreter hands the console on its own goes through here.
void Put(uint8_t b) {
    if (!counting_scrolls) {
        pc::ConWriteChar(b);
        return;
    }
    const int x0 = pc::ConWhereX(), y0 = pc::ConWhereY();
    pc::ConWriteChar(b);
    if (Scrolled(b, x0, y0)) {
        ++LocalAnsi.Scrolls;
        row_fresh = true;
    } else if (b != 13 && b != 10 && b != 8 && b != 7) {
        row_fresh = false;
    }
}

void TextState(uint8_t b) {
    switch (b) {
    case kEsc:
        LocalAnsi.EscBuffer.len = 1;
        LocalAnsi.EscBuffer.ch[0] = kEsc;
        return;
    case 0: return;
    case 8:
    case 127:
        // Destructive backspace; it never goes back to the row above.
        if (pc::ConWhereX() == 1) return;
        Put(8);
        Put(' ');
        Put(8);
        return;
    case 9:
        // Tab stops at columns 1, 9, 17, ...; from columns 73-80 the wrap
        // to column 1 of the next row ends the tab.
        do {
            Put(' ');
        } while (pc::ConWhereX() % 8 != 1);
        return;
    case 12: pc::ConClrScr(); return;
    default: Put(b);
    }
}

void EscSeen(uint8_t b) {
    if (b == '[') {
        LocalAnsi.EscBuffer.len = 2;
        LocalAnsi.EscBuffer.ch[1] = '[';
        return;
    }
    // Not a sequence after all: the ESC shows as its glyph. A second ESC
    // starts a new sequence; anything else is a plain console write, so NUL,
    // TAB, FF and DEL show their glyphs and BS is the console's own step left.
    Put(kEsc);
    if (b == kEsc) return;
    Put(b);
    LocalAnsi.EscBuffer.len = 0;
}

void BracketSeen(uint8_t b) {
    if (IsAnsiDigit(b)) {
        LocalAnsi.EscBuffer.ch[2] = b;
        LocalAnsi.EscBuffer.len = 3;
        return;
    }
    LocalAnsi.EscBuffer.len = 0;
    switch (b) {
    case 's':
        LocalAnsi.SavedCursorY = static_cast<int16_t>(pc::ConWhereY());
        LocalAnsi.SavedCursorX = static_cast<int16_t>(pc::ConWhereX());
        return;
    case 'u': pc::ConGotoXY(LocalAnsi.SavedCursorX, LocalAnsi.SavedCursorY); return;
    case 'K': pc::ConClrEol(); return;
    case 'H':
    case 'F': pc::ConGotoXY(1, 1); return;
    case 'A': MoveBy(0, -1); return;
    case 'B': MoveBy(0, 1); return;
    case 'C': MoveBy(1, 0); return;
    case 'D': MoveBy(-1, 0); return;
    default:
        // Anything else, ";" included, ends the sequence and is swallowed.
        return;
    }
}

// The final byte of a sequence with parameters: params[0 .. length) is the
// parameter text (the digits and ";" between the "[" and the final byte),
// read what it means.
void CarryOut(uint8_t final_byte, const uint8_t* params, std::size_t length, const AnsiParameters& read) {
    // Colours are most of what art's sequences do, so they are tested first
    // rather than through the table of the switch.
    if (final_byte == 'm') {
        CurrentAttr = read.Colour(CurrentAttr);
        return;
    }
    switch (final_byte) {
    case 'A': MoveBy(0, -read.first); return;
    case 'B': MoveBy(0, read.first); return;
    case 'C': MoveBy(read.first, 0); return;
    case 'D': MoveBy(-read.first, 0); return;
    case 'H':
    case 'F': {
        std::size_t pos = 0;
        uint16_t row = TakeNumberAt(params, pos, length);
        if (pos == length || params[pos] != ';') {
            pc::ConGotoXY(1, row);
            return;
        }
        ++pos;
        // ESC[5;H names no column and does nothing; parameters after the
        // column are ignored.
        if (pos == length || !IsAnsiDigit(params[pos])) return;
        uint16_t column = TakeNumberAt(params, pos, length);
        pc::ConGotoXY(column, row);
        return;
    }
    case 'J':
        if (read.first == 2) pc::ConClrScr();
        return;
    default:
        // Every other final byte ("K", "s", "u" with parameters, the music
        // introducer "M", ...) is dropped.
        return;
    }
}

// The sequence collected in EscBuffer ends at its final byte.
void CarryOutCollected(uint8_t final_byte) {
    const uint8_t* const params = LocalAnsi.EscBuffer.ch + 2;
    const std::size_t length = LocalAnsi.EscBuffer.len - 2u;
    LocalAnsi.EscBuffer.len = 0;
    const uint8_t* read_to = nullptr;
    CarryOut(final_byte, params, length, ReadAnsiParameters(params, params + length, read_to));
}

void ParamsSeen(uint8_t b) {
    if (IsParameterByte(b)) {
        if (LocalAnsi.EscBuffer.len < kEscBufferCapacity) LocalAnsi.EscBuffer.ch[LocalAnsi.EscBuffer.len++] = b;
        return;
    }
    CarryOutCollected(b);
}

// One byte by the interpreter's state (the length of EscBuffer).
void Step(uint8_t b) {
    switch (LocalAnsi.EscBuffer.len) {
    case 0: TextState(b); return;
    case 1: EscSeen(b); return;
    case 2: BracketSeen(b); return;
    default: ParamsSeen(b); return;
    }
}

// A private sequence under the whole rules: nothing of it is drawn or
// carried out (a control inside it neither), but the switch of iCE colours.
void StartPrivate() {
    LocalAnsi.EscBuffer.len = 0;
    LocalAnsi.InPrivateSequence = true;
    LocalAnsi.PrivateLength = 0;
}
void KeepPrivate(const uint8_t* p, std::size_t n) {
    for (const uint8_t* const end = p + n; p < end; ++p) {
        if (LocalAnsi.PrivateLength < sizeof LocalAnsi.PrivateText) LocalAnsi.PrivateText[LocalAnsi.PrivateLength] = *p;
        if (LocalAnsi.PrivateLength <= sizeof LocalAnsi.PrivateText) ++LocalAnsi.PrivateLength;
    }
}
void EndPrivate(uint8_t final_byte) {
    LocalAnsi.InPrivateSequence = false;
    const bool ice = LocalAnsi.PrivateLength == 3 && std::memcmp(LocalAnsi.PrivateText, "?33", 3) == 0;
    if (ice && final_byte == 'h') pc::BiosSetBlink(false);
    if (ice && final_byte == 'l') pc::BiosSetBlink(true);
}

// The interpreter as a sink of the tokenizer. The tokenizer cuts as the
// caller's terminal does; the interpreter's own sequences are shorter (one
// ends at the first byte after ESC [ that is not a digit or ";", and that
// byte is swallowed), so once it has ended one, the bytes the tokenizer
// still counts to that sequence are text here. Every single byte therefore
// goes through the state switch; the runs (text, parameters) are what the
// tokenizer spares it: text goes to the console as one bulk write, and the
// digits and ";" of a sequence are collected in a tight loop.
struct LocalSink : ansi::SinkDefaults {
    const uint8_t* Text(const uint8_t* p, const uint8_t* end) {
        const pc::ConStopBytes& stops = counting_scrolls ? kCountedStops : kTextStops;
        if (stops.stops[*p]) return p;
        return p + pc::ConWriteBytes(p, static_cast<std::size_t>(end - p), stops);
    }
    // The common case, a sequence of digits and ";" whole in the bytes, is
    // carried out straight from them, as the state switch would carry it
    // out byte by byte; any other is left to the switch.
    bool WholeCsi(const uint8_t* params, std::size_t n, uint8_t final_byte, const ansi::Csi&,
                  const uint8_t* input_end) {
        if (n == 0) {
            BracketSeen(final_byte);
            return true;
        }
        if (!IsAnsiDigit(*params) || n > kMostParameterBytes) return false;
        bool plain = false;
        const AnsiParameters read = ReadCutAnsiParameters(params, n, input_end, plain);
        if (!plain) return false;
        CarryOut(final_byte, params, n, read);
        return true;
    }
    void Control(uint8_t b) { Step(b); }
    void Escape() { Step(kEsc); }
    void EscapeFinal(uint8_t b) { Step(b); }
    void CsiOpen() { Step('['); }
    void CsiParameters(const uint8_t* p, std::size_t n) {
        const uint8_t* const end = p + n;
        if (LocalAnsi.EscBuffer.len == 2 && LocalAnsi.Cut.csi().marker != 0 &&
            LocalSequenceRules == LocalSequences::Whole)
            StartPrivate();
        if (LocalAnsi.InPrivateSequence) {
            KeepPrivate(p, n);
            return;
        }
        if (LocalAnsi.EscBuffer.len == 2) BracketSeen(*p++);
        if (LocalAnsi.EscBuffer.len >= 3) {
            std::size_t len = LocalAnsi.EscBuffer.len;
            while (p < end && IsParameterByte(*p)) {
                if (len < kEscBufferCapacity) LocalAnsi.EscBuffer.ch[len++] = *p;
                ++p;
            }
            LocalAnsi.EscBuffer.len = static_cast<uint8_t>(len);
            if (p == end) return;
            CarryOutCollected(*p++);
        }
        // The sequence has ended here; the rest of the run is text, none of
        // it a byte that text state keeps for itself (glyphs all).
        if (counting_scrolls) {
            while (p < end) Put(*p++);
        } else if (p < end) {
            pc::ConWriteBytes(p, static_cast<std::size_t>(end - p), kTextStops);
        }
    }
    void CsiIntermediate(uint8_t b) {
        if (LocalAnsi.InPrivateSequence)
            KeepPrivate(&b, 1);
        else
            Step(b);
    }
    void CsiControl(uint8_t b) {
        if (!LocalAnsi.InPrivateSequence) Step(b);
    }
    void CsiFinal(uint8_t b, const ansi::Csi&) {
        if (LocalAnsi.InPrivateSequence)
            EndPrivate(b);
        else
            Step(b);
    }
    void CsiCut(uint8_t b) {
        // The byte that cuts a private sequence off is read as if none had
        // been open: an ESC opens a sequence, a byte from 80h up is drawn.
        LocalAnsi.InPrivateSequence = false;
        Step(b);
    }
};

}  // namespace

void LocalAnsiChar(uint8_t b) { LocalWriteBytes(&b, 1); }

void LocalWriteBytes(const uint8_t* bytes, std::size_t count) {
    LocalSink sink;
    LocalAnsi.Cut.Feed(bytes, count, sink);
}

void LocalWrite(const String255& text) { LocalWriteBytes(text.ch, text.len); }

namespace {

struct CountingScrolls {
    CountingScrolls() { counting_scrolls = true; }
    ~CountingScrolls() { counting_scrolls = false; }
    CountingScrolls(const CountingScrolls&) = delete;
    CountingScrolls& operator=(const CountingScrolls&) = delete;
};

// Neither the caller's terminal (as the tokenizer cuts) nor the interpreter
// is inside a sequence.
bool OutsideSequences() { return !LocalAnsi.Cut.InSequence() && LocalAnsi.EscBuffer.len == 0; }

}  // namespace

// The bytes go to the tokenizer a step at a time, so that the stop can fall
// between any two: a run of glyphs up to the end of the cursor's row (the
// door's window is 80 columns wide), else a single byte. A run that fills
// the row wraps at its last glyph, and one that wraps without going down a
// row has scrolled; every other scroll is counted where the state switch
// hands the console a byte.
LocalWriteStop LocalWriteBytesUntil(const uint8_t* bytes, std::size_t count, uint32_t stop_at) {
    const CountingScrolls counting;
    std::size_t at = 0;
    while (at < count) {
        const uint32_t before = LocalAnsi.Scrolls;
        if (LocalAnsi.Cut.state() == ansi::Tokenizer::State::kText && !kCountedStops.stops[bytes[at]]) {
            const int y0 = pc::ConWhereY();
            const std::size_t room = static_cast<std::size_t>(pc::kScreenColumns - pc::ConWhereX() + 1);
            const uint8_t* const run = bytes + at;
            std::size_t n = 1;
            while (n < std::min(room, count - at) && !kCountedStops.stops[run[n]]) ++n;
            LocalWriteBytes(run, n);
            at += n;
            row_fresh = n == room && pc::ConWhereY() == y0;
            if (row_fresh) ++LocalAnsi.Scrolls;
        } else {
            LocalWriteBytes(bytes + at++, 1);
        }
        if (LocalAnsi.Scrolls != before && LocalAnsi.Scrolls >= stop_at && row_fresh && OutsideSequences())
            return {at, true};
    }
    return {at, false};
}

bool LocalAnsiInSequence() { return !OutsideSequences(); }

void LocalAnsiCancel() {
    LocalAnsi.EscBuffer.len = 0;
    LocalAnsi.InPrivateSequence = false;
    LocalAnsi.Cut.Reset();
}
