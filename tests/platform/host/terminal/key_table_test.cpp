// The sysop's keys: what xterm, the Linux console and tmux/screen send for
// each key, and the PC key (character, scan code) the door must read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/keys.h"
#include "support/by_name.h"

namespace {

using pc::host::KeyDecoder;
using pc::host::PcKey;

// A key without a character: the character is 0 and the scan code alone tells which key it is, so
// F1 is {0, 0x3B}.
constexpr PcKey Ext(uint8_t scan) { return {0, scan}; }

// The terminal and key names only label a failure. The bytes are a std::string because Ctrl-Space
// sends a NUL, and an empty `want` means the input must give no key at all.
struct KeyCase {
    const char* terminal;
    const char* key;
    std::string bytes;
    std::vector<PcKey> want;
};

// Runs one input through a fresh decoder, so no row of the table can leave state behind for the
// next. The clock is a plain number in nanoseconds passed in with each call, so no test has to
// sleep.
std::vector<PcKey> Decode(const std::string& bytes, bool one_byte_at_a_time) {
    KeyDecoder decoder;
    std::vector<PcKey> keys;
    uint64_t now = 1'000'000'000;
    if (one_byte_at_a_time) {
        for (char c : bytes) {
            uint8_t b = static_cast<uint8_t>(c);
            decoder.Feed(&b, 1, now, keys);
            now += 1'000'000;  // 1 ms apart: well inside the ESC timeout
        }
    } else {
        decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now, keys);
    }
    // Input that could still be the start of a longer sequence, such as a lone ESC or ESC [, gives
    // its keys only here. `now` is never earlier than the last feed, so a full timeout later any
    // pending deadline has been reached.
    decoder.Expire(now + KeyDecoder::kEscapeTimeoutNs, keys);
    return keys;
}

// Turns keys into text so that a mismatch prints readably: F1 becomes "00:3B ", and no keys become
// the empty string, which is what a dropped sequence is compared with.
std::string Show(const std::vector<PcKey>& keys) {
    std::string s;
    char buffer[16];
    for (const PcKey& k : keys) {
        snprintf(buffer, sizeof buffer, "%02X:%02X ", k.character, k.scan);
        s += buffer;
    }
    return s;
}

// In the modified keys the number after the semicolon is the modifier: 2 is Shift, 3 Alt and 5
// Ctrl, so ESC [17;5~ is Ctrl-F6. Literals such as "\x1b" "d" are split because a hex escape takes
// every hex digit that follows, and \x1bd would be a single escape; "\x1bx" needs no split. The
// last rows pin down incomplete input: ESC O alone ends up as Alt-O, ESC [ alone as two separate
// keys, and a control byte inside a sequence discards the sequence but is still read as a key.
const std::vector<KeyCase>& Table() {
    // clang-format off
    static const std::vector<KeyCase> table = {
        // xterm (and VTE, konsole, the usual xterm-compatible ones)
        {"xterm", "F1", "\x1bOP", {Ext(0x3B)}},
        {"xterm", "F4", "\x1bOS", {Ext(0x3E)}},
        {"xterm", "F5", "\x1b[15~", {Ext(0x3F)}},
        {"xterm", "F6", "\x1b[17~", {Ext(0x40)}},
        {"xterm", "F7", "\x1b[18~", {Ext(0x41)}},
        {"xterm", "F9", "\x1b[20~", {Ext(0x43)}},
        {"xterm", "F10", "\x1b[21~", {Ext(0x44)}},
        {"xterm", "F11", "\x1b[23~", {Ext(0x85)}},
        {"xterm", "F12", "\x1b[24~", {Ext(0x86)}},
        {"xterm", "Home", "\x1b[H", {Ext(0x47)}},
        {"xterm", "End", "\x1b[F", {Ext(0x4F)}},
        {"xterm", "Home (application)", "\x1bOH", {Ext(0x47)}},
        {"xterm", "End (application)", "\x1bOF", {Ext(0x4F)}},
        {"xterm", "Up", "\x1b[A", {Ext(0x48)}},
        {"xterm", "Down (application)", "\x1bOB", {Ext(0x50)}},
        {"xterm", "Right", "\x1b[C", {Ext(0x4D)}},
        {"xterm", "Left", "\x1b[D", {Ext(0x4B)}},
        {"xterm", "Insert", "\x1b[2~", {Ext(0x52)}},
        {"xterm", "Delete", "\x1b[3~", {Ext(0x53)}},
        {"xterm", "PgUp", "\x1b[5~", {Ext(0x49)}},
        {"xterm", "PgDn", "\x1b[6~", {Ext(0x51)}},
        {"xterm", "Shift-F1", "\x1b[1;2P", {Ext(0x54)}},
        {"xterm", "Ctrl-F6", "\x1b[17;5~", {Ext(0x63)}},
        {"xterm", "Alt-F10", "\x1b[21;3~", {Ext(0x71)}},
        {"xterm", "Ctrl-Right", "\x1b[1;5C", {Ext(0x74)}},
        {"xterm", "Ctrl-Home", "\x1b[1;5H", {Ext(0x77)}},
        {"xterm", "Shift-Tab", "\x1b[Z", {Ext(0x0F)}},
        {"xterm", "Alt-D", "\x1b" "d", {Ext(0x20)}},
        {"xterm", "Alt-Shift-D", "\x1b" "D", {Ext(0x20)}},
        {"xterm", "Alt-X", "\x1bx", {Ext(0x2D)}},
        {"xterm", "Alt-1", "\x1b" "1", {Ext(0x78)}},
        {"xterm", "keypad 5 (application)", "\x1bOu", {{'5', 0x06}}},
        {"xterm", "keypad Enter (application)", "\x1bOM", {{13, 0x1C}}},
        // the Linux console
        {"linux", "F1", "\x1b[[A", {Ext(0x3B)}},
        {"linux", "F5", "\x1b[[E", {Ext(0x3F)}},
        {"linux", "F6", "\x1b[17~", {Ext(0x40)}},
        {"linux", "F10", "\x1b[21~", {Ext(0x44)}},
        {"linux", "Home", "\x1b[1~", {Ext(0x47)}},
        {"linux", "End", "\x1b[4~", {Ext(0x4F)}},
        {"linux", "Up", "\x1b[A", {Ext(0x48)}},
        {"linux", "Alt-D", "\x1b" "d", {Ext(0x20)}},
        // tmux and screen (TERM=screen / tmux-256color)
        {"tmux", "F1", "\x1bOP", {Ext(0x3B)}},
        {"tmux", "F6", "\x1b[17~", {Ext(0x40)}},
        {"tmux", "F7", "\x1b[18~", {Ext(0x41)}},
        {"tmux", "F9", "\x1b[20~", {Ext(0x43)}},
        {"tmux", "F10", "\x1b[21~", {Ext(0x44)}},
        {"tmux", "Home", "\x1b[1~", {Ext(0x47)}},
        {"tmux", "End", "\x1b[4~", {Ext(0x4F)}},
        {"tmux", "Up (application)", "\x1bOA", {Ext(0x48)}},
        {"tmux", "Alt-D", "\x1b" "d", {Ext(0x20)}},
        // rxvt
        {"rxvt", "F1", "\x1b[11~", {Ext(0x3B)}},
        {"rxvt", "Home", "\x1b[7~", {Ext(0x47)}},
        {"rxvt", "End", "\x1b[8~", {Ext(0x4F)}},
        // plain bytes, the same on every terminal
        {"any", "Ctrl-C", "\x03", {{3, 0x2E}}},
        {"any", "Enter", "\r", {{13, 0x1C}}},
        {"any", "Backspace (DEL)", "\x7f", {{8, 0x0E}}},
        {"any", "Backspace (BS)", "\x08", {{8, 0x0E}}},
        {"any", "Tab", "\t", {{9, 0x0F}}},
        {"any", "Ctrl-A", "\x01", {{1, 0x1E}}},
        {"any", "Ctrl-Space", std::string(1, '\0'), {{0, 0x03}}},
        {"any", "letters", "aZ", {{'a', 0x1E}, {'Z', 0x2C}}},
        {"any", "lone ESC", "\x1b", {{27, 0x01}}},
        {"any", "ESC ESC", "\x1b\x1b", {{27, 0x01}, {27, 0x01}}},
        {"any", "ESC then F6", "\x1b\x1b[17~", {{27, 0x01}, Ext(0x40)}},
        {"any", "ESC then a blank", "\x1b ", {{27, 0x01}, {' ', 0x39}}},
        {"any", "UTF-8 glyph with a CP437 form", "\xc3\xa9", {{0x82, 0}}},
        {"any", "UTF-8 without a CP437 form", "\xe2\x82\xac", {}},
        {"any", "unknown sequence is dropped", "\x1b[99~x", {{'x', 0x2D}}},
        {"any", "focus and mouse reports are dropped", "\x1b[I\x1b[<0;3;4Mq", {{'q', 0x10}}},
        {"any", "ESC [ alone", "\x1b[", {{27, 0x01}, {'[', 0x1A}}},
        {"any", "Alt-O alone", "\x1bO", {Ext(0x18)}},
        {"any", "sequence cut by a control byte", "\x1b[1\r", {{13, 0x1C}}},
    };
    // clang-format on
    return table;
}

// How a sequence reaches the decoder. A read from a terminal may end anywhere inside a sequence,
// so both ways must give the same keys.
struct Delivery {
    const char* name;
    bool byte_by_byte;  // else the whole sequence in one read
};

class KeyTable : public testing::TestWithParam<Delivery> {};

TEST_P(KeyTable, EveryTerminalSequenceGivesItsPcKey) {
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    for (const KeyCase& c : Table())
        EXPECT_EQ(Show(Decode(c.bytes, GetParam().byte_by_byte)), Show(c.want)) << c.terminal << " " << c.key;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, testing::Values(Delivery{"InOneRead", false}, Delivery{"ByteByByte", true}),
                         test_support::ByName);

// The ESC timer: a lone ESC is the Escape key only once the timeout has
// passed, and a key that follows later is a key of its own, not Alt.
TEST(KeyTiming, LoneEscapeWaitsForItsTimeout) {
    KeyDecoder decoder;
    std::vector<PcKey> keys;
    uint8_t esc = 0x1B, d = 'd';
    decoder.Feed(&esc, 1, 1'000'000'000, keys);
    EXPECT_TRUE(keys.empty());
    // The deadline is a point in time, not a duration: the time ESC was fed plus the timeout.
    EXPECT_EQ(decoder.DeadlineNs(), 1'000'000'000 + KeyDecoder::kEscapeTimeoutNs);
    // One nanosecond early must give nothing, while the exact deadline below must give the key, so
    // the limit itself counts as expired.
    decoder.Expire(1'000'000'000 + KeyDecoder::kEscapeTimeoutNs - 1, keys);
    EXPECT_TRUE(keys.empty());
    decoder.Expire(1'000'000'000 + KeyDecoder::kEscapeTimeoutNs, keys);
    EXPECT_EQ(Show(keys), Show({{27, 0x01}}));
    // UINT64_MAX stands for nothing pending.
    EXPECT_EQ(decoder.DeadlineNs(), UINT64_MAX);

    // The decoder adds to the vector, so the first Escape has to go before the second half is
    // compared.
    keys.clear();
    decoder.Feed(&esc, 1, 2'000'000'000, keys);
    // Expire is not called in between: Feed itself must notice that the ESC is overdue and give it
    // as a key before it takes the d.
    decoder.Feed(&d, 1, 2'000'000'000 + KeyDecoder::kEscapeTimeoutNs + 1, keys);
    EXPECT_EQ(Show(keys), Show({{27, 0x01}, {'d', 0x20}})) << "ESC, a pause, then d is not Alt-D";
}

}  // namespace

namespace {

// Whatever a terminal (or line noise on it) sends, the decoder never holds
// more than one short sequence and always settles once the timeout passes.
TEST(KeyNoise, RandomBytesAlwaysSettle) {
    KeyDecoder decoder;
    std::vector<PcKey> keys;
    // A fixed seed makes every run feed the same bytes, so a failure can be repeated.
    uint32_t seed = 12345;
    uint64_t now = 1'000'000'000;
    for (std::size_t round = 0; round < 20'000; ++round) {
        uint8_t burst[8];
        // Burst lengths run from 1 to 8 and start over, so sequences get cut at changing places;
        // 20,000 rounds feed 90,000 bytes.
        std::size_t n = 1 + round % 8;
        for (std::size_t i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            uint8_t b = static_cast<uint8_t>(seed >> 16);
            // Lean towards the bytes that make sequences.
            const uint8_t interesting[] = {0x1B, '[', 'O', '~', ';', '1', '2', 'A', 0xC3, 0xE2, 0x80};
            // About one byte in three comes from the list; evenly random bytes would seldom form a
            // sequence.
            burst[i] = (seed >> 8) % 3 == 0 ? interesting[b % sizeof interesting] : b;
        }
        // About one round in three comes a full timeout after the last, so pending input expires;
        // the others follow after 1 microsecond, so a sequence can carry on from one burst into
        // the next.
        now += (seed >> 4) % 3 == 0 ? KeyDecoder::kEscapeTimeoutNs : 1000;
        decoder.Feed(burst, n, now, keys);
        // Whatever is pending must fall due within one timeout of the latest bytes, or a key could
        // be held back for longer.
        ASSERT_TRUE(decoder.DeadlineNs() == UINT64_MAX || decoder.DeadlineNs() <= now + KeyDecoder::kEscapeTimeoutNs);
    }
    decoder.Expire(now + KeyDecoder::kEscapeTimeoutNs, keys);
    EXPECT_EQ(decoder.DeadlineNs(), UINT64_MAX);
    // Guards against a decoder that would settle every time simply by dropping all its input.
    EXPECT_FALSE(keys.empty());
}

}  // namespace
