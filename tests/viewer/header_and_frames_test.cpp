// Centred text, frames and the menu header, as the local screen shows them.
#include <gtest/gtest.h>

#include <string>

#include "door/io/dual_output.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "viewer/header_and_frames.h"
#include "viewer/viewer.h"
#include "viewer_fixture.h"

namespace {

using namespace viewer_test;

// Drives CenterText, DrawBox and DrawHeader and compares the characters, colours and cursor
// position they leave on the local screen. A test boots the viewer first, makes its drawing calls
// inside pc::test::Run, and then reads the result back through Row, ColumnOf and ScreenAttr. The
// loops over cases boot again for each case, so nothing drawn by one case can satisfy the next.
// Rows and columns count from 1, while indexes into a ScreenRow string count from 0.
struct CenterCase {
    std::string text;
    int expected_column;  // where the first character lands on the row
};

// The half is an integer division: 11 characters give 41 - 5 = 36, and 80 give 41 - 40 = 1. With
// 82 the sum is 0, which is held at column 1.
TEST(CenterText, PutsTheTextAtFortyOneMinusHalfItsLength) {
    const CenterCase cases[] = {
        {"FILE ERROR!", 36},       {std::string(50, 'x'), 16}, {"ab", 40},
        {std::string(80, 'y'), 1}, {std::string(82, 'y'), 1},  // too long to centre: column 1
    };
    for (const CenterCase& c : cases) {
        BootViewer();
        pc::test::Run([&] { CenterText(5, c.text); });
        // Only the first 20 characters are searched for, because the 82-character text can't stand
        // whole on an 80-column row.
        EXPECT_EQ(ColumnOf(5, c.text.substr(0, 20)), c.expected_column) << c.text;
        EXPECT_EQ(Row(4), "") << c.text;
        EXPECT_EQ(Row(6), "") << c.text;
    }
}

TEST(CenterText, EmptyTextOnlyMovesTheCursor) {
    BootViewer();
    pc::test::Run([] { CenterText(7, ""); });
    EXPECT_EQ(pc::ConWhereX(), 41);
    EXPECT_EQ(pc::ConWhereY(), 7);
    EXPECT_EQ(Window(), std::string(23, '\n'));
}

TEST(CenterText, TextLongerThanTheRowStartsInColumnOneAndStaysOnItsRow) {
    BootViewer();
    std::string name(200, 'N');
    name.replace(0, 5, "START");
    pc::test::Run([&] {
        CenterText(9, "below");
        // Drawn after row 9 on purpose: if the 200 characters ran on past column 80, they would
        // overwrite "below".
        CenterText(8, name);
    });
    EXPECT_EQ(Row(8), name.substr(0, 80));
    EXPECT_EQ(ColumnOf(9, "below"), 39);
    EXPECT_EQ(Row(9), Spaces(38) + "below");
}

TEST(CenterText, WithoutAnsiPadsWithBlanksAndEndsTheLine) {
    BootViewer({.ansi = false});
    pc::test::Run([] {
        CenterText(20, "FILE ERROR!");  // the row is ignored
        CenterText(20, std::string(90, 'z'));
    });
    EXPECT_EQ(Row(1), Spaces(35) + "FILE ERROR!");
    EXPECT_EQ(Row(2), std::string(80, 'z'));
    // Without ANSI the text isn't cut at the row's end: 90 characters fill one row and the last 10
    // wrap to the next.
    EXPECT_EQ(Row(3), std::string(10, 'z'));
    EXPECT_EQ(Row(20), "");
}

TEST(DrawBox, DrawsTheMenuFrameInItsColourAndRestoresTheColour) {
    BootViewer();
    pc::test::Run([] {
        DoorSetColor(14, 2);
        DoorGotoXY(30, 15);
        DoorWrite("inside");
        DrawBox(FrameSets[2], 15, 9, 66, 21, 1, 0);
        EXPECT_EQ(DoorGetFore(), 14);
        EXPECT_EQ(DoorGetBack(), 2);
    });
    // The left edge in column 15 leaves 14 blanks before it, and 66 - 15 - 1 = 50 line characters
    // fit between the corners.
    std::string top = Spaces(14) + "\xD5" + std::string(50, '\xCD') + "\xB8";
    std::string bottom = Spaces(14) + "\xD4" + std::string(50, '\xCD') + "\xBE";
    EXPECT_EQ(Row(9), top);
    EXPECT_EQ(Row(21), bottom);
    for (int y = 10; y <= 20; ++y) {
        std::string row = pc::test::ScreenRow(y);
        EXPECT_EQ(row[14], '\xB3') << y;
        EXPECT_EQ(row[65], '\xB3') << y;
        EXPECT_EQ(pc::test::ScreenAttr(15, y), 0x01) << y;
        EXPECT_EQ(pc::test::ScreenAttr(66, y), 0x01) << y;
    }
    EXPECT_EQ(pc::test::ScreenAttr(40, 9), 0x01);
    EXPECT_EQ(ColumnOf(15, "inside"), 30);  // the inside is not touched
    // Background 2 in the high half and foreground 14 in the low half make 0x2E.
    EXPECT_EQ(pc::test::ScreenAttr(30, 15), 0x2E);
}

TEST(DrawBox, EverySetGivesItsCornersAndLines) {
    // The order within a set is top left, top right, horizontal, vertical, bottom left, bottom
    // right.
    const char* expected[6] = {"\xDA\xBF\xC4\xB3\xC0\xD9", "\xC9\xBB\xCD\xBA\xC8\xBC", "\xD5\xB8\xCD\xB3\xD4\xBE",
                               "\xD6\xB7\xC4\xBA\xD3\xBD", "\xDB\xDB\xDB\xDB\xDB\xDB", "\xFE\xFE\xFE\xFE\xFE\xFE"};
    for (int set = 0; set < 6; ++set) {
        BootViewer();
        pc::test::Run([&] { DrawBox(FrameSets[set], 1, 1, 4, 3, 7, 0); });
        const char* e = expected[set];
        // The empty string in front makes each + join text; without it the chars would be added as
        // numbers.
        EXPECT_EQ(Row(1), std::string() + e[0] + e[2] + e[2] + e[1]) << set;
        EXPECT_EQ(Row(2), std::string() + e[3] + "  " + e[3]) << set;
        EXPECT_EQ(Row(3), std::string() + e[4] + e[2] + e[2] + e[5]) << set;
    }
}

TEST(DrawBox, AShortSetDrawsBlanksForTheMissingCharacters) {
    BootViewer();
    pc::test::Run([] { DrawBox("ab", 1, 1, 5, 3, 7, 0); });
    EXPECT_EQ(Row(1), "a   b");  // corners, then blanks for the missing line character
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(Row(3), "");
}

TEST(DrawHeader, TitleAndNoticeCentredOnRowsOneAndTwo) {
    BootViewer();
    pc::test::Run([] {
        // Leftover text on row 12 lets the loop over rows 3 to 23 prove that the header clears the
        // screen.
        pc::ConGotoXY(5, 12);
        pc::ConWriteText("old text");
        DrawHeader(ViewerTitle);
    });
    std::string title = ViewerTitle;
    std::string notice = HeaderNotice;
    EXPECT_EQ(ColumnOf(1, title), 41 - static_cast<int>(title.size()) / 2);
    EXPECT_EQ(pc::test::ScreenAttr(ColumnOf(1, title), 1), 0x0B);
    EXPECT_EQ(ColumnOf(2, notice), 41 - static_cast<int>(notice.size()) / 2);
    EXPECT_EQ(pc::test::ScreenAttr(ColumnOf(2, notice), 2), 0x05);
    for (int y = 3; y <= 23; ++y) EXPECT_EQ(Row(y), "") << y;
    EXPECT_LE(notice.size(), 78u);
}

}  // namespace
