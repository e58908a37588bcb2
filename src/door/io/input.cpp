// Key input from both sides, with the door's limits and the sysop's keys.
//
// Every wait for the caller happens in DoorReadKey. One wait draws the status
// area, tests the carrier once, and then polls the console's keyboard and the
// caller's receive ring; while nothing arrives it counts idle periods of just
// over a minute and checks the caller's time. A pass that finds nothing hands
// the processor back through pc::IdleUntil, told the next second at which
// either limit can change: the end of the idle period, or the next minute of
// MinutesOn. Nothing else the wait watches changes by itself (the status
// area is redrawn only at those moments, a sysop key or a caller's byte
// wakes the sleep), so an idle door sleeps for most of a minute at a time
// and the loop still behaves as the tight poll it is written as: every pass
// reads the clock afresh, and a sleep that ends early or late changes
// nothing but when the next pass comes.
//
// Times of day are whole seconds since midnight; an interval whose end reads
// smaller than its start has crossed midnight.
//
// The caller's bytes are folded into keys here, where the door waits for a
// key, and not in the line: chat mode reads the receive ring itself and must
// get every byte. Today's terminals send a cursor key as ESC "[" or ESC "O"
// and a letter, PgUp, PgDn, Home and End in a handful of forms (the table
// below), and Enter as CR, CR LF or a lone LF. Up and Down are the menus' 8
// and 2, Left and Right are nothing; PgUp, PgDn, Home and End are moves that
// a menu or a prompt for any key asks for (DoorReadMenuKey) and nothing
// anywhere else; the LF of a CR LF is dropped and any other LF is Enter. A
// sequence counts as one key when all of it is in the receive ring within
// kKeySequenceMs of the door seeing its ESC, however the host's reads split
// it; an ESC with nothing after it by then is the Esc key. Anything else
// after an ESC is returned byte by byte as it came, so nothing the caller
// typed is lost. The folding only looks into the ring until it knows what
// the bytes make, so no byte is ever held back outside it.
#include "door/io/input.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "door/io/console_hooks.h"
#include "door/io/dual_output.h"
#include "door/io/serial.h"
#include "door/session/session.h"
#include "platform/pc.h"

namespace {

constexpr int32_t kSecondsPerDay = 86400;
constexpr int32_t kIdlePeriodSeconds = 60;  // a period ends when more than this has passed
constexpr uint16_t kIdlePeriodsToEnd = 3;
constexpr uint32_t kEndingPauseMs = 1000;
constexpr int kDoorExitCode = 0;

// Extended codes of the sysop's keys (the second read after a 0) that act on
// the session; the console carries out the others.
constexpr uint8_t kKeyF6 = 0x40;
constexpr uint8_t kKeyF7 = 0x41;
constexpr uint8_t kKeyF9 = 0x43;
constexpr int16_t kMinutesPerSysopKey = 5;

constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kNoKey = 255;
constexpr uint8_t kUpKey = '8';
constexpr uint8_t kDownKey = '2';
constexpr uint64_t kKeySequenceMs = 50;
constexpr uint32_t kKeySequencePollMs = 1;

// Minute counts are 16-bit; a sum that leaves that range stays at its edge,
// so that giving time to a caller near the top never wraps the count round
// to a large negative one (which would end the door for time).
int16_t ClampMinutes(int32_t minutes) {
    return static_cast<int16_t>(
        std::clamp<int32_t>(minutes, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

[[noreturn]] void EndForLimit(const char* message) {
    DoorSetColor(14, 0);
    DoorWriteLn("");
    DoorWriteLn(message);
    pc::Delay(kEndingPauseMs);
    pc::Halt(kDoorExitCode);
}

void SysopKey(uint8_t extended_code) {
    switch (extended_code) {
    case kKeyF6:
        DoorSession.MinutesLeft = ClampMinutes(DoorSession.MinutesLeft - kMinutesPerSysopKey);
        Console.DrawStatusLine(false);
        break;
    case kKeyF7:
        DoorSession.MinutesLeft = ClampMinutes(DoorSession.MinutesLeft + kMinutesPerSysopKey);
        Console.DrawStatusLine(false);
        break;
    case kKeyF9: pc::Halt(kDoorExitCode);
    default: Console.SysopKey(extended_code); break;
    }
}

int32_t SecondsOfDay(int32_t hour, int32_t minute, int32_t second) { return hour * 3600 + minute * 60 + second; }

int32_t StartSeconds() {
    const StartTimeOfDay& st = DoorSession.StartTime;
    return SecondsOfDay(st.Hour, st.Minute, st.Second);
}

bool CallerByteReady() { return RemoteSession() && ComCharReady(); }

// One idle pass of a wait whose idle period began at `mark`: sleeps until
// the time of day reaches the next whole second at which the wait has
// anything to do, or until input comes.
void SleepUntilDue(int32_t mark) {
    const pc::TimeOfDay t = pc::DosGetTime();
    // Read after the time of day, so the deadline below is never early; one
    // millisecond more covers PcMillis dropping its fraction.
    const uint64_t now_ms = pc::PcMillis() + 1;
    const int32_t now_s = SecondsOfDay(t.hour, t.minute, t.second);
    const int32_t idle_period_ends_in = kIdlePeriodSeconds + 1 - SecondsBetween(mark, now_s);
    const int32_t next_minute_in = 60 - SecondsBetween(StartSeconds(), now_s) % 60;
    const int32_t due_in_s = std::max(0, std::min(idle_period_ends_in, next_minute_in));
    uint64_t due_ms = now_ms + static_cast<uint64_t>(due_in_s) * 1000;
    due_ms -= std::min<uint64_t>(due_ms, uint64_t{t.hundredths} * 10);  // counted from the second's start
    // The clock reads above are touch points, where the receive interrupt
    // may have stored the caller's bytes: looked for once more (the keyboard
    // test last touching the machine), so that the sleep never begins with
    // a key already waiting, which would then wait for the next second.
    if (pc::KbdKeyPressed() || CallerByteReady()) return;
    pc::IdleUntil(due_ms);
}

// What a terminal's key sends after its ESC, and what the door makes of it.
struct CallerSequence {
    std::string_view bytes;
    uint8_t key = kNoKey;  // kNoKey: a move, or nothing
    CallerMove move = CallerMove::kNone;
};
constexpr CallerSequence kCallerSequences[] = {
    {"[A", kUpKey},
    {"OA", kUpKey},
    {"[B", kDownKey},
    {"OB", kDownKey},
    {"[C"},
    {"OC"},
    {"[D"},
    {"OD"},
    {"[5~", kNoKey, CallerMove::kPageUp},
    {"[6~", kNoKey, CallerMove::kPageDown},
    {"[H", kNoKey, CallerMove::kHome},
    {"[1~", kNoKey, CallerMove::kHome},
    {"[7~", kNoKey, CallerMove::kHome},
    {"OH", kNoKey, CallerMove::kHome},
    {"[F", kNoKey, CallerMove::kEnd},
    {"[4~", kNoKey, CallerMove::kEnd},
    {"[8~", kNoKey, CallerMove::kEnd},
    {"OF", kNoKey, CallerMove::kEnd},
};

enum class SequenceMatch { kNo, kSoFar, kWhole };

// With an ESC at the head of the ring: whether the bytes behind it are the
// sequence, its beginning so far, or neither.
SequenceMatch MatchAfterEsc(const CallerSequence& sequence) {
    const uint16_t waiting = ComBytesWaiting();
    for (std::size_t i = 0; i < sequence.bytes.size(); ++i) {
        if (i + 1 >= waiting) return SequenceMatch::kSoFar;
        if (ComPeekChar(static_cast<uint16_t>(i + 1)) != static_cast<uint8_t>(sequence.bytes[i]))
            return SequenceMatch::kNo;
    }
    return SequenceMatch::kWhole;
}

// The sequence the bytes behind the ESC make, or nullptr; `undecided` tells
// whether more bytes could still make one.
const CallerSequence* SequenceAfterEsc(bool& undecided) {
    undecided = false;
    for (const CallerSequence& sequence : kCallerSequences) {
        const SequenceMatch match = MatchAfterEsc(sequence);
        if (match == SequenceMatch::kWhole) return &sequence;
        if (match == SequenceMatch::kSoFar) undecided = true;
    }
    return nullptr;
}

// What the bytes at the head of the ring make, looked at without taking
// them: how many bytes the key spans and the key (a move where moves are
// asked for), or no key at all (Left, Right, the LF of a CR LF, and a move
// where none is asked for). After an ESC it waits, as the folding does,
// until the bytes make up their minds or kKeySequenceMs have passed.
struct CallerKeyAhead {
    uint16_t bytes = 1;
    bool is_key = true;
    DoorKey key;
};

CallerKeyAhead LookAtCallerKey(bool moves_wanted) {
    CallerKeyAhead ahead;
    const uint8_t first = ComPeekChar(0);
    if (first == kLf) {
        ahead.key = DoorKey{kCr};
        ahead.is_key = ComLastReadChar() != kCr;
        return ahead;
    }
    if (first == kEsc) {
        const uint64_t seen_ms = pc::PcMillis();
        bool undecided = false;
        const CallerSequence* sequence = SequenceAfterEsc(undecided);
        while (sequence == nullptr && undecided && pc::PcMillis() - seen_ms < kKeySequenceMs) {
            pc::Delay(kKeySequencePollMs);
            sequence = SequenceAfterEsc(undecided);
        }
        if (sequence != nullptr) {
            ahead.bytes = static_cast<uint16_t>(sequence->bytes.size() + 1);
            ahead.key = DoorKey{sequence->key, sequence->move};
            ahead.is_key = sequence->move != CallerMove::kNone ? moves_wanted : sequence->key != kNoKey;
            return ahead;
        }
    }
    ahead.key = DoorKey{first};
    return ahead;
}

// Takes the caller's next key from the ring: true with the key, or false
// when the bytes taken make no key (Left, Right, the LF of a CR LF, and a
// move where no move is asked for).
bool TakeCallerKey(bool moves_wanted, DoorKey& key) {
    const CallerKeyAhead ahead = LookAtCallerKey(moves_wanted);
    for (uint16_t i = 0; i < ahead.bytes; ++i) ComReadChar();
    key = ahead.key;
    return ahead.is_key;
}

DoorKey ReadKey(bool moves_wanted) {
    for (;;) {  // one wait; a sysop key starts a fresh one
        int32_t mark = SecondsSinceMidnight();
        Console.DrawStatusLine(false);
        uint16_t periods = 0;
        if (RemoteSession() && !CarrierDetected()) pc::Halt(kDoorExitCode);

        while (!pc::KbdKeyPressed() && !CallerByteReady()) {
            if (SecondsBetween(mark, SecondsSinceMidnight()) > kIdlePeriodSeconds) {
                Console.DrawStatusLine(false);
                mark = SecondsSinceMidnight();
                if (++periods == kIdlePeriodsToEnd) EndForLimit("Keyboard input time has expired!");
            }
            if (TimeLeft() < 1) EndForLimit("Sorry, your time has expired!");
            SleepUntilDue(mark);
        }

        // Asked again so that the console wins when both sides have a key.
        // Caller bytes that make no key, like a sysop key, start a new wait.
        if (!pc::KbdKeyPressed()) {
            DoorKey key;
            if (TakeCallerKey(moves_wanted, key)) return key;
            continue;
        }
        uint8_t k = LocalReadKey();
        if (k != 0) return DoorKey{k};
    }
}

}  // namespace

int32_t SecondsSinceMidnight() {
    pc::TimeOfDay t = pc::DosGetTime();
    return SecondsOfDay(t.hour, t.minute, t.second);
}

int32_t SecondsBetween(int32_t start, int32_t end) { return end >= start ? end - start : end + kSecondsPerDay - start; }

int16_t MinutesOn() { return static_cast<int16_t>(SecondsBetween(StartSeconds(), SecondsSinceMidnight()) / 60); }

int16_t TimeLeft() { return ClampMinutes(int32_t{DoorSession.MinutesLeft} - MinutesOn()); }

uint8_t LocalReadKey() {
    uint8_t c = pc::KbdReadKey();
    if (c != 0) return c;
    SysopKey(pc::KbdReadKey());
    return 0;
}

bool CallerEscNext() {
    while (CallerByteReady()) {
        // Moves count as keys here: a wait that takes any key would take them.
        const CallerKeyAhead ahead = LookAtCallerKey(/*moves_wanted=*/true);
        if (ahead.is_key) return ahead.key.key == kEsc && ahead.key.move == CallerMove::kNone;
        // Bytes that make no key are dropped by every wait; taking them now
        // lets the key behind them be seen.
        for (uint16_t i = 0; i < ahead.bytes; ++i) ComReadChar();
    }
    return false;
}

uint8_t DoorReadKey() { return ReadKey(/*moves_wanted=*/false).key; }

DoorKey DoorReadMenuKey() { return ReadKey(/*moves_wanted=*/true); }
