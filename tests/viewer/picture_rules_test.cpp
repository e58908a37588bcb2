// The two ways a picture's lines are read (HALVEX_PICTURES): the same
// realistic files shown under classic and whole rules, in a remote session
// (the caller's bytes) and a local one (the sysop's screen alone).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/io/dual_output.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "support/sauce_bytes.h"
#include "viewer/display.h"
#include "viewer/picture_lines.h"
#include "e2e/viewer/expected_bytes.h"
#include "viewer_fixture.h"

namespace {

using namespace viewer_test;
using expect::Line;
using expect::MusicSend;

constexpr int kRowsLooked = 5;

// A row of the kind real art is made of: 80 blocks, each in a colour of its
// own set by a full SGR sequence (ten bytes a cell), so the row is 800 bytes
// long and byte 255 lies inside the 26th cell's sequence.
std::string ColouredRow() {
    std::string row;
    for (int i = 0; i < 80; ++i) row += "\x1b[0;1;3" + std::to_string(1 + i % 7) + "m\xdb";
    return row;
}

std::string Sauce(uint8_t tflags) { return test_support::SauceAfterText(tflags); }

struct Shown {
    std::string sent;               // what the caller received (remote sessions only)
    std::vector<std::string> rows;  // rows 1.. of the local window, trimmed
    bool ice = false;               // the local screen's bit 7 a bright background after the lines
};

Shown Show(const std::string& file, const char* pictures, bool remote) {
    Scratch dir;
    dir.Write("PIC.ANS", file);
    BootViewer({.remote = remote, .env = {{"HALVEX_PICTURES", pictures}}});
    Shown shown;
    pc::test::Run([&] {
        EXPECT_EQ(ReadPictureSetting(), "");
        if (remote) OpenCallerLine();
        AnsiLines store;
        ReadAnsiFile("PIC.ANS", store);
        DoorClrScr();
        if (remote) CallerReceived();
        SendAnsiLines(store);
        shown.ice = !pc::BiosBlinkEnabled();
        if (remote) shown.sent = CallerReceived();
    });
    for (int y = 1; y <= kRowsLooked; ++y) shown.rows.push_back(Row(y));
    return shown;
}

std::vector<std::string> Rows(std::vector<std::string> rows) {
    rows.resize(kRowsLooked);
    return rows;
}

struct RuleCase {
    const char* what;
    std::string file;
    std::vector<std::string> classic_rows, whole_rows;
    std::string classic_sent, whole_sent;  // empty: looked at in a test of its own
    bool whole_ice = false;                // iCE colours on after the lines, under the whole rules
};

TEST(PictureRules, ClassicCutsAndDropsWholeKeepsEveryLine) {
    const std::string row = ColouredRow();
    const std::string blocks(80, '\xdb');
    const std::string x300(300, 'x');
    const RuleCase cases[] = {
        // Cut inside an escape sequence, the unfinished sequence swallows the
        // ESC of the door's own colour reset, which then shows as text.
        {"a long row of colour changes", row + "\r\nnext\r\n", Rows({std::string(25, '\xdb') + "[0;37;40m", "next"}),
         Rows({blocks, "", "next"}), "", ""},
        {"blank rows", "top\r\n\r\n\r\nbottom\r\n", Rows({"top", "bottom"}), Rows({"top", "", "", "bottom"}),
         Line("top", 7, 0) + Line("bottom", 7, 0),
         Line("top", 7, 0) + Line("", 7, 0) + Line("", 7, 0) + Line("bottom", 7, 0)},
        {"LF-only line ends make one line either way", "one\ntwo\nthree\n", Rows({"one", "   two", "      three"}),
         Rows({"one", "   two", "      three"}), Line("one\ntwo\nthree\n", 7, 0), Line("one\ntwo\nthree\n", 7, 0)},
        {"a SAUCE record after Ctrl-Z is never drawn", "pic\r\n\x1aSAUCE00Sunset              Artist", Rows({"pic"}),
         Rows({"pic"}), Line("pic", 7, 0), Line("pic", 7, 0)},
        {"control-range glyphs are drawn", "\x01\x02\x03\x0f\x18\x19\x1e\x1f\r\n",
         Rows({"\x01\x02\x03\x0f\x18\x19\x1e\x1f"}), Rows({"\x01\x02\x03\x0f\x18\x19\x1e\x1f"}),
         Line("\x01\x02\x03\x0f\x18\x19\x1e\x1f", 7, 0), Line("\x01\x02\x03\x0f\x18\x19\x1e\x1f", 7, 0)},
        {"@ lines are never shown, not even as blank lines", "@hidden\r\nshown\r\n@\r\n\r\nlast\r\n",
         Rows({"shown", "last"}), Rows({"shown", "", "last"}), Line("shown", 7, 0) + Line("last", 7, 0),
         Line("shown", 7, 0) + Line("", 7, 0) + Line("last", 7, 0)},
        // Inside a sequence a blank line is a music line in both: an empty
        // wrapped send, no line end. The local screen draws the music black
        // on black from row 23, so rows 1-5 stay empty.
        {"a blank line inside music is music", "\x1b[MC\r\n\r\n@x\r\nD\x0e\r\n", Rows({}), Rows({}),
         MusicSend("C") + MusicSend("") + MusicSend("") + MusicSend("D"),
         MusicSend("C") + MusicSend("") + MusicSend("") + MusicSend("D")},
        // Cut at 255, a long music line loses its terminator, so the music
        // runs on into the next line.
        {"a long music line", "\x1b[M" + x300 + "\x0e\r\nafter\r\n", Rows({}), Rows({}),
         MusicSend(std::string(252, 'x')) + MusicSend("after"), MusicSend(x300) + Line("after", 7, 0)},
        // Blank lines after the last line that holds anything would only
        // scroll the art up; a blank music line still holds music.
        {"blank lines at the end", "top\r\n\r\nbottom\r\n\r\n\r\n@\r\n\r\n" + Sauce(0), Rows({"top", "bottom"}),
         Rows({"top", "", "bottom"}), Line("top", 7, 0) + Line("bottom", 7, 0),
         Line("top", 7, 0) + Line("", 7, 0) + Line("bottom", 7, 0)},
        {"a file of blank lines", "\r\n\r\n\r\n", Rows({}), Rows({}), "", ""},
        {"music open at the end keeps its blank lines", "art\r\n\x1b[MC\r\n\r\n", Rows({"art"}), Rows({"art"}),
         Line("art", 7, 0) + MusicSend("C") + MusicSend(""), Line("art", 7, 0) + MusicSend("C") + MusicSend("")},
        // What art editors put at the top of a file: the caller gets every
        // byte; the whole rules read the sequences whole on the sysop's
        // screen, and ESC[?33h switches it to bright backgrounds.
        {"private sequences at the top", "\x1b[?7h\x1b[?33h\x1b[=1;2hart\r\n", Rows({"7h33h1;2hart"}), Rows({"art"}),
         Line("\x1b[?7h\x1b[?33h\x1b[=1;2hart", 7, 0), Line("\x1b[?7h\x1b[?33h\x1b[=1;2hart", 7, 0), true},
        {"iCE colours ended by the picture", "\x1b[?33hon\r\n\x1b[?33loff\r\n", Rows({"33hon", "33loff"}),
         Rows({"on", "off"}), Line("\x1b[?33hon", 7, 0) + Line("\x1b[?33loff", 7, 0),
         Line("\x1b[?33hon", 7, 0) + Line("\x1b[?33loff", 7, 0)},
        {"iCE colours asked for by the SAUCE record", "\x1b[5;44mX\r\n" + Sauce(1), Rows({"X"}), Rows({"X"}),
         Line("\x1b[5;44mX", 7, 9), "\x1b[?33h" + Line("\x1b[5;44mX", 7, 9), true},
        {"a SAUCE record without the iCE flag", "\x1b[5;44mX\r\n" + Sauce(0), Rows({"X"}), Rows({"X"}),
         Line("\x1b[5;44mX", 7, 9), Line("\x1b[5;44mX", 7, 9)},
    };
    for (const RuleCase& c : cases) {
        for (bool remote : {true, false}) {
            const std::string where = std::string(c.what) + (remote ? " (remote)" : " (local)");
            Shown classic = Show(c.file, "classic", remote);
            Shown whole = Show(c.file, "whole", remote);
            EXPECT_EQ(classic.rows, c.classic_rows) << where;
            EXPECT_EQ(whole.rows, c.whole_rows) << where;
            EXPECT_FALSE(classic.ice) << where;
            EXPECT_EQ(whole.ice, c.whole_ice) << where;
            if (remote && (!c.classic_sent.empty() || !c.whole_sent.empty())) {
                EXPECT_EQ(classic.sent, c.classic_sent) << where;
                EXPECT_EQ(whole.sent, c.whole_sent) << where;
            }
        }
    }
}

// The caller gets a long line byte for byte, whatever its length; classic
// sends its first 255 bytes.
TEST(PictureRules, ALongLineReachesTheCallerWhole) {
    const std::string row = ColouredRow();
    const std::string reset_and_end = "\x1b[0;37;40m\r\n";
    Shown classic = Show(row + "\r\n", "classic", true);
    Shown whole = Show(row + "\r\n", "whole", true);
    EXPECT_EQ(classic.sent.substr(0, 255 + reset_and_end.size()), row.substr(0, 255) + reset_and_end);
    ASSERT_GE(whole.sent.size(), row.size() + reset_and_end.size());
    EXPECT_EQ(whole.sent.substr(0, row.size() + reset_and_end.size()), row + reset_and_end);
    // The colour in force after the line is put back: the last cell's.
    EXPECT_EQ(whole.sent.substr(row.size() + reset_and_end.size()), expect::Sgr(14, 0));
}

// The byte cap holds under both rules: a line that reaches past it is cut
// there and nothing after it is read.
TEST(PictureRules, TheByteCapCutsAWholeLineAndEndsTheReading) {
    AnsiLines store;
    store.rules = PictureLines::Whole;
    const std::string big(kMaxAnsiTextBytes - 10, 'a');
    ASSERT_TRUE(AppendAnsiLine(store, big));
    ASSERT_TRUE(AppendAnsiLine(store, std::string(40, 'b')));
    EXPECT_FALSE(AppendAnsiLine(store, "c"));
    ASSERT_EQ(store.Count(), 2u);
    EXPECT_EQ(store.Line(0).size(), big.size());
    EXPECT_EQ(store.Line(1), std::string(10, 'b'));
    EXPECT_EQ(store.text.size(), kMaxAnsiTextBytes);
}

TEST(PictureRules, TheSettingIsClassicOrWholeInAnyCase) {
    struct Case {
        const char* value;
        PictureLines rules;
        bool warned;
    };
    const Case cases[] = {
        {"", PictureLines::Classic, false},        {"classic", PictureLines::Classic, false},
        {"whole", PictureLines::Whole, false},     {"WHOLE", PictureLines::Whole, false},
        {"Classic", PictureLines::Classic, false}, {"wholes", PictureLines::Classic, true},
        {" whole", PictureLines::Classic, true},
    };
    for (const Case& c : cases) {
        BootViewer({.env = {{"HALVEX_PICTURES", c.value}}});
        PictureRules = PictureLines::Whole;  // the setting is read afresh, not kept
        std::string warning;
        pc::test::Run([&] { warning = ReadPictureSetting(); });
        EXPECT_EQ(PictureRules, c.rules) << c.value;
        if (c.warned)
            EXPECT_EQ(warning, std::string("halvex: HALVEX_PICTURES must be classic or whole, not '") + c.value +
                                   "'; using classic");
        else
            EXPECT_EQ(warning, "") << c.value;
    }
}

}  // namespace
