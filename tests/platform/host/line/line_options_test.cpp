// The line options on a real socket: telnet (negotiation, commands and
// CR NUL removed on the way in, 255 doubled on the way out, whatever the
// reads split the bytes into) and utf8 (CP437 out as Unicode, UTF-8 in as
// CP437).
#include <gtest/gtest.h>

#include "line_fixture.h"
#include "common/cp437.h"
#include "platform/line/utf8_input.h"
#include "platform/line/telnet_rows.h"
#include "support/by_name.h"

namespace {

using namespace line_test;
using telnet_rows::B;
using telnet_rows::kTelnetRows;
using telnet_rows::TelnetRow;

const std::string kOffer =
    B("\xFF\xFB\x01"
      "\xFF\xFB\x03"
      "\xFF\xFB\x00"
      "\xFF\xFD\x00");

// ---------------------------------------------------------------------------
// The telnet rows (the codec's own tests are in tests/platform/line/)
// through the door's line on a socket pair.

struct TelnetLine : SocketPairLine {
    TelnetLine() : SocketPairLine(",telnet") {}
};

TEST(TelnetLineOnASocket, OffersOnceAtTheStartAndDoubles255OnTheWayOut) {
    TelnetLine line;
    EXPECT_EQ(CallerReads(line.sv[1], kOffer.size()), kOffer);
    DoorSends(
        "a\xFF"
        "b\xFF\xFF");
    EXPECT_EQ(CallerReads(line.sv[1], 7),
              "a\xFF\xFF"
              "b\xFF\xFF\xFF\xFF");
}

TEST(TelnetLineOnASocket, StripsAndAnswersWhereverTheCallersWritesSplitTheBytes) {
    for (const TelnetRow& row : kTelnetRows) {
        for (std::size_t cut = 0; cut <= row.caller_sends.size(); cut += 1) {
            TelnetLine line;
            ASSERT_EQ(CallerReads(line.sv[1], kOffer.size()), kOffer);
            CallerWrites(line.sv[1], row.caller_sends.substr(0, cut));
            // The first part is read on its own before the rest is written.
            for (int i = 0; i < 3; ++i) pc::Idle();
            std::string got;
            DoorReceived(got);
            CallerWrites(line.sv[1], row.caller_sends.substr(cut));
            got += DoorReads(row.door_reads.size() - std::min(got.size(), row.door_reads.size()));
            EXPECT_EQ(got, row.door_reads) << row.name << ", split at " << cut;
            std::string answers =
                CallerReads(line.sv[1], row.door_answers.size(), row.door_answers.empty() ? 5 : kLimitMs);
            EXPECT_EQ(answers, row.door_answers) << row.name << ", split at " << cut;
        }
    }
}

// ---------------------------------------------------------------------------
// utf8.

std::string Utf8Of(uint8_t b) {
    std::string s;
    AppendCp437Utf8(s, b);
    return s;
}

using Utf8Line = SocketPairLine;

// What an ANSI-BBS terminal draws leaves as a character, the control
// range's glyphs (the smileys, the card suits, the menu's arrows) among
// them; what a terminal acts on stays a control.
TEST(Utf8Line, EveryGlyphLeavesAsItsUnicodeCharacterAndControlsUntouched) {
    Utf8Line line(",utf8");
    const std::string controls = B("\x00\x07\x08\x09\x0A\x0C\x0D\x7F");
    std::string sent, expected;
    for (int b = 0; b < 256; ++b) {
        if (b == 0x1B) continue;  // ESC starts a sequence: below
        sent.push_back(static_cast<char>(b));
        bool control = controls.find(static_cast<char>(b)) != std::string::npos;
        expected += control ? std::string(1, static_cast<char>(b)) : Utf8Of(static_cast<uint8_t>(b));
    }
    DoorSends(sent);
    EXPECT_EQ(CallerReads(line.sv[1], expected.size()), expected);
}

TEST(Utf8Line, EscapeSequencesAndMusicPassUntouched) {
    struct Row {
        std::string door_sends;
        std::string caller_gets;
    };
    // clang-format off
    const Row rows[] = {
        {"\x1B[1;33m\xB0", "\x1B[1;33m" + Utf8Of(0xB0)},
        {"\x1B[2J\x1B[10;20H\xDB", "\x1B[2J\x1B[10;20H" + Utf8Of(0xDB)},
        {"\x1B[MFA\xB0T120\x0E\xB0", "\x1B[MFA\xB0T120\x0E" + Utf8Of(0xB0)},
        {"\x1B[12M\xC4", "\x1B[12M" + Utf8Of(0xC4)},   // Delete Line with a count is no music
        {"\x1B" "7\xCD", "\x1B" "7" + Utf8Of(0xCD)},
        {"\x1B[1;\xB3", "\x1B[1;" + Utf8Of(0xB3)},     // a broken sequence ends at the glyph
        {"\x1B\xB3", "\x1B" + Utf8Of(0xB3)},            // and so does a broken escape
        {"\x1B[MC\x18\x0E\x18", "\x1B[MC\x18\x0E" + Utf8Of(0x18)},   // a tune keeps its bytes
        {"\x1B[1\x0B;2H\x0B", "\x1B[1\x0B;2H" + Utf8Of(0x0B)},     // so does a sequence
    };
    // clang-format on
    for (const Row& row : rows) {
        Utf8Line line(",utf8");
        DoorSends(row.door_sends);
        EXPECT_EQ(CallerReads(line.sv[1], row.caller_gets.size()), row.caller_gets);
    }
}

// vt: every clear screen the caller's terminal sees is followed by a cursor
// home, and nothing else changes, whichever other options the line has.
// What the door sends on a line with these options, and what its caller
// reads, byte for byte and nothing after it.
struct LineRow {
    const char* options;
    std::string door_sends;
    std::string caller_gets;
};
template <std::size_t N>
void ExpectCallerGets(const LineRow (&rows)[N]) {
    for (const LineRow& row : rows) {
        SCOPED_TRACE(row.options + testing::PrintToString(row.door_sends));
        SocketPairLine line(row.options);
        DoorSends(row.door_sends);
        EXPECT_EQ(testing::PrintToString(CallerReads(line.sv[1], row.caller_gets.size())),
                  testing::PrintToString(row.caller_gets));
        EXPECT_EQ(CallerReads(line.sv[1], 1, 20), "");  // and nothing after it
    }
}

TEST(VtLine, EveryClearScreenIsFollowedByACursorHome) {
    const std::string home = "\x1B[H";
    const LineRow rows[] = {
        {",vt", "\x1B[2J", "\x1B[2J" + home},
        {",vt", "A\x1B[0;1;33m\x1B[2JB\x1B[2J\x1B[2J",
         "A\x1B[0;1;33m\x1B[2J" + home + "B\x1B[2J" + home + "\x1B[2J" + home},
        {",vt", "\x1B[02J\x1B[2;1J", "\x1B[02J" + home + "\x1B[2;1J" + home},  // the same clear to a terminal
        {",vt", "\x1B[J\x1B[0J\x1B[1J\x1B[12J\x1B[;2J\x1B[?2J\x1B[2K\x0C\x1B[2",
         "\x1B[J\x1B[0J\x1B[1J\x1B[12J\x1B[;2J\x1B[?2J\x1B[2K\x0C\x1B[2"},
        {",vt", "\x1B[MT120\x1B[2J\x0E", "\x1B[MT120\x1B[2J\x0E"},  // a tune's bytes are the tune's
        {",vt", "\x1B[2\xB0J", "\x1B[2\xB0J"},                      // broken off: no clear
        {",vt", "\x18\xB0", "\x18\xB0"},                            // text stays CP437
        {",vt,utf8", "\x1B[2J\x18", "\x1B[2J" + home + Utf8Of(0x18)},
        {",raw,vt,pace", "\x1B[2Jx", "\x1B[2J" + home + "x"},
        {",telnet,vt", "\x1B[2J\xFF", kOffer + "\x1B[2J" + home + "\xFF\xFF"},
    };
    ExpectCallerGets(rows);
}

// vt: inside an iCE picture (ESC[?33h to ESC[?33l) an SGR that leaves blink
// on goes out with the bright background and without the blink; everything
// else, and every line without vt, is as the door sent it.
TEST(VtLine, IcePicturesGetBrightBackgroundsInsteadOfBlink) {
    const std::string on = "\x1B[?33h", off = "\x1B[?33l";
    const LineRow rows[] = {
        {",vt", on + "\x1B[5;44mX" + off, on + "\x1B[104mX" + off},
        {",vt", on + "\x1B[0;5;31;44mA\x1B[42mB\x1B[0mC", on + "\x1B[0;31;104mA\x1B[102mB\x1B[0;40mC"},
        {",vt", on + "\x1B[44m\x1B[5mX\x1B[25mY", on + "\x1B[44m\x1B[104mX\x1B[25;44mY"},
        {",vt", on + "\x1B[5;48;5;200mX", on + "\x1B[48;5;200mX"},  // no bright form of a 256-colour background
        {",vt", "\x1B[5;44mX", "\x1B[5;44mX"},                      // not an iCE picture
        {",vt", on + off + "\x1B[5;44mX", on + off + "\x1B[5;44mX"},
        {",vt", on + "\x1B[2J\x1B[1;1H\x1B[5:1m", on + "\x1B[2J\x1B[H\x1B[1;1H\x1B[5:1m"},
        {",vt", on + "\x1B[5\r;44mX", on + "\x1B[5\r;44mX"},  // a control inside is left as it came
        {",vt", on + "\x1B[MT120\x0E\x1B[5m", on + "\x1B[MT120\x0E\x1B[100m"},
        {",raw,vt,pace", on + "\x1B[5;44mX", on + "\x1B[104mX"},
        {",vt,utf8", on + "\x1B[5;44m\xDB", on + "\x1B[104m" + Utf8Of(0xDB)},
        {",raw", on + "\x1B[5;44mX", on + "\x1B[5;44mX"},
    };
    ExpectCallerGets(rows);
}

TEST(Utf8Line, CharactersWithACp437FormArriveAsThatByteOthersAsQuestionMarks) {
    Utf8Line line(",utf8");
    std::string typed, expected;
    for (int b = 0x20; b < 256; ++b) {
        if (b == 0x7F) continue;
        typed += Utf8Of(static_cast<uint8_t>(b));
        expected.push_back(static_cast<char>(b));
    }
    typed += "\r\x1B[A";  // controls and keys pass
    expected += "\r\x1B[A";
    typed += "\xE2\x82\xAC";  // U+20AC, no CP437 form
    expected += "?";
    typed += "\xE2\x98\xBA";  // U+263A: only a control's glyph
    expected += "?";
    typed +=
        "\xC3"
        "A";  // cut short
    expected += "?A";
    typed += "\x80\xC0\xAF\xED\xA0\x80";  // stray, overlong, surrogate
    expected += "????";
    typed += "\xF0\x9F\x98\x80";  // outside the BMP
    expected += "?";
    for (std::size_t cut = 0; cut < typed.size(); cut += 97) {
        // The caller's writes split characters anywhere.
        CallerWrites(line.sv[1], typed.substr(cut, 97));
        pc::Idle();
    }
    EXPECT_EQ(DoorReads(expected.size()), expected);
}

TEST(Utf8Line, WorksTogetherWithTelnet) {
    Utf8Line line(",telnet,utf8");
    ASSERT_EQ(CallerReads(line.sv[1], kOffer.size()), kOffer);
    DoorSends("\xFF\xB0");  // 255 is a no-break space on the PC: UTF-8 has no 255 to double
    std::string expected = Utf8Of(0xFF) + Utf8Of(0xB0);
    EXPECT_EQ(CallerReads(line.sv[1], expected.size()), expected);
    CallerWrites(line.sv[1], "\xFF\xF1" + Utf8Of(0xE1) + "\r\n");
    EXPECT_EQ(DoorReads(2), "\xE1\r");
}

}  // namespace
