// The tokenizer's cut: bytes in, events out, each table row also fed split
// at every byte and one byte a call, and once more through a sink that takes
// whole sequences in one event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ansi/tokenizer.h"
#include "support/ansi_events.h"

namespace {

// Each row's bytes go through a fresh tokenizer into a recorder that writes the events as text,
// which must equal the row's string. The table tests vary only how the bytes are cut into calls or
// which sink takes them, so one expected string serves them all. Two tests outside the table check
// the state between calls and hold the introducer search against the tokenizer itself.
struct Row {
    const char* name;
    std::string bytes;
    const char* events;
    bool music = true;
};

// In the expected text, a control byte inside a tune stands as two hex digits and a dot: ESC [ 1 m
// gives "1B.[1m". A literal is split after a hex escape when the next character is a hex digit,
// since "\xdbA" would be read as one escape.
const Row kRows[] = {
    {"TextAndControls", "ab\r\n\x01z", "text(ab) ctl(0D) ctl(0A) ctl(01) text(z)"},
    {"Colour", "\x1b[1;31mX", "esc csi par(1;31) fin(m) text(X)"},
    {"NoParameters", "\x1b[m", "esc csi fin(m)"},
    {"PrivateMarker", "\x1b[?7h\x1b[=1;2c", "esc csi par(?7) fin(h,?) esc csi par(=1;2) fin(c,=)"},
    {"MarkerOnlyFirst", "\x1b[1?5h", "esc csi par(1?5) fin(h)"},
    {"Intermediate", "\x1b[1 q\x1b[ 1m", "esc csi par(1) int(20) fin(q) esc csi int(20) par(1) fin(m)"},
    {"ControlInside", "\x1b[1\r2m", "esc csi par(1) csictl(0D) par(2) fin(m)"},
    {"DelInside", "\x1b[1\x7fm", "esc csi par(1) csictl(7F) fin(m)"},
    {"EscCutsSequence", "\x1b[1\x1b[2J", "esc csi par(1) cut(1B) csi par(2) fin(J)"},
    {"HighByteCutsSequence",
     "\x1b[1\xdb"
     "A",
     "esc csi par(1) cut(DB) text(A)"},
    {"TwoByteEscape",
     "\x1b"
     "c\x1b\xdb",
     "esc escfin(c) esc escfin(DB)"},
    {"EscEsc", "\x1b\x1b[A", "esc esc csi fin(A)"},
    {"LoneEscAtEnd", "x\x1b", "text(x) esc"},
    {"Music", "\x1b[MCDE\x0e!", "esc csi music tune(CDE) end text(!)"},
    {"MusicHoldsAnything", "\x1b[MA\x1b[1m\r\x0e", "esc csi music tune(A1B.[1m0D.) end"},
    {"EmptyMusic", "\x1b[M\x0e", "esc csi music end"},
    {"MusicNotRead", "\x1b[MCD\x0e!", "esc csi fin(M) text(CD) ctl(0E) text(!)", false},
    {"MusicOnlyRightAfterBracket", "\x1b[1M", "esc csi par(1) fin(M)"},
};

// cut_every must not be 0, or the loop would never advance. One tokenizer and one sink serve all
// the pieces, the last of which may be shorter: 5 bytes cut every 2 go in as 2, 2 and 1.
std::string Feed(const Row& row, std::size_t cut_every) {
    ansi::Tokenizer tokenizer(row.music);
    ansi_events::Recorder sink;
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.bytes.data());
    for (std::size_t at = 0; at < row.bytes.size(); at += cut_every)
        tokenizer.Feed(bytes + at, std::min(cut_every, row.bytes.size() - at), sink);
    return sink.log;
}

class TokenizerTable : public ::testing::TestWithParam<Row> {};

TEST_P(TokenizerTable, WholeInput) { EXPECT_EQ(Feed(GetParam(), GetParam().bytes.size()), GetParam().events); }

TEST_P(TokenizerTable, SplitAtEveryByte) {
    const Row& row = GetParam();
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.bytes.data());
    // Both pieces hold at least one byte: the three bytes of ESC [ m are split after ESC and after
    // "[".
    for (std::size_t split = 1; split < row.bytes.size(); ++split) {
        ansi::Tokenizer tokenizer(row.music);
        ansi_events::Recorder sink;
        tokenizer.Feed(bytes, split, sink);
        tokenizer.Feed(bytes + split, row.bytes.size() - split, sink);
        EXPECT_EQ(sink.log, row.events) << "split at " << split;
    }
    // One byte a call puts several call boundaries inside the same sequence, where a single split
    // puts only one.
    EXPECT_EQ(Feed(row, 1), row.events);
}

// The expected string is the same as for the piecewise sink, so a sequence taken in one event must
// be logged just as its parts would be.
TEST_P(TokenizerTable, WholeSequencesTakenAtOnce) {
    const Row& row = GetParam();
    ansi::Tokenizer tokenizer(row.music);
    ansi_events::WholeRecorder sink;
    tokenizer.Feed(reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size(), sink);
    EXPECT_EQ(sink.log, row.events);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Rows, TokenizerTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

TEST(Tokenizer, KnowsWhereItStandsBetweenCalls) {
    ansi::Tokenizer tokenizer(true);
    ansi_events::Recorder sink;
    auto feed = [&](const char* s) { tokenizer.Feed(reinterpret_cast<const uint8_t*>(s), std::strlen(s), sink); };
    // The call ends inside the number 33, so the tokenizer has to stay in the sequence until the
    // "m" comes.
    feed("\x1b[1;3");
    EXPECT_TRUE(tokenizer.InSequence());
    feed("3m");
    EXPECT_FALSE(tokenizer.InSequence());
    feed("\x1b[?3");
    // The marker can be read before the final byte has arrived.
    EXPECT_EQ(tokenizer.csi().marker, '?');
    // "3h" first closes the private sequence; the tune after it is left open, with no 0E, so that
    // Reset has a state to drop.
    feed("3h\x1b[MT120");
    EXPECT_TRUE(tokenizer.InMusic());
    EXPECT_FALSE(tokenizer.InSequence());
    tokenizer.Reset();
    EXPECT_EQ(tokenizer.state(), ansi::Tokenizer::State::kText);
}

// The search for the introducer finds it where the tokenizer opens music.
TEST(Tokenizer, MusicIntroducerFoundWhereMusicOpens) {
    const std::string lines[] = {
        "no music",         "\x1b[MCDE\x0e", "art\x1b[1;31m\x1b[MT120", "\x1b\x1b[MA",
        "\x1b[1\x1b[MC",    "\x1b[?\x1b[MC", "\x0e text \x1b[M tune",   "\x1b[[M not",
        "\x1b[M\x1b[M two", "[M\x1b",        "\x1b[1;2 \x1b[M",         "",
    };
    for (const std::string& line : lines) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
        struct Opens : ansi::CutOnlySink {
            const uint8_t* at = nullptr;
            void MusicOpen(const uint8_t* m) {
                // m points at the "M", two bytes after its ESC. Only the first opening counts:
                // "\x1b[1\x1b[MC" has its "M" at 5 and so gives 3. The pointer stays comparable
                // with bytes because the line goes in as one call.
                if (!at) at = m - 2;
            }
        } sink;
        ansi::Tokenizer tokenizer(true);
        tokenizer.Feed(bytes, line.size(), sink);
        const std::size_t expected = sink.at ? static_cast<std::size_t>(sink.at - bytes) : std::string::npos;
        EXPECT_EQ(ansi::FindMusicIntroducer(bytes, line.size()), expected) << ::testing::PrintToString(line);
    }
}

}  // namespace
