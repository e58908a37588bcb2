// Screen images: rectangle copies of video memory and the re-send of a saved
// screen through the dual output.
#include <gtest/gtest.h>

#include "console_fixture.h"
#include "support/by_name.h"

namespace {

using namespace console_test;

// Every cell distinct: character from its position, attribute from its row.
void FillPattern(uint8_t* video) {
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            video[Offset(x, y)] = static_cast<uint8_t>('!' + (x + y * 3) % 90);
            video[Offset(x, y) + 1] = static_cast<uint8_t>(y * 9 + x);
        }
}

struct Rect {
    int16_t x1, y1, x2, y2;
};

std::string RowName(const Rect& r) {
    std::string name = "x";
    name +=
        std::to_string(r.x1) + "y" + std::to_string(r.y1) + "tox" + std::to_string(r.x2) + "y" + std::to_string(r.y2);
    return name;
}

class ScreenCopy : public ::testing::TestWithParam<Rect> {};

TEST_P(ScreenCopy, SaveTakesTheRectangleRowAfterRowAndRestorePutsItBackAlone) {
    const Rect r = GetParam();
    BootDoorScreen();
    uint8_t* video = Video();
    FillPattern(video);
    const std::vector<uint8_t> original = Snapshot();

    const std::size_t width = static_cast<std::size_t>(r.x2 - r.x1 + 1);
    const std::size_t size = width * static_cast<std::size_t>(r.y2 - r.y1 + 1) * 2;
    std::vector<uint8_t> buffer(size + 2, 0xEE);  // two guard bytes after the image
    SaveScreen(r.x1, r.y1, r.x2, r.y2, buffer.data());
    for (int y = r.y1; y <= r.y2; ++y)
        for (int x = r.x1; x <= r.x2; ++x) {
            const std::size_t at =
                (static_cast<std::size_t>(y - r.y1) * width + static_cast<std::size_t>(x - r.x1)) * 2;
            ASSERT_EQ(buffer[at], original[Offset(x, y)]) << "char of cell " << x << "," << y;
            ASSERT_EQ(buffer[at + 1], original[Offset(x, y) + 1]) << "attr of cell " << x << "," << y;
        }
    EXPECT_EQ(buffer[size], 0xEE);
    EXPECT_EQ(buffer[size + 1], 0xEE);

    // Scribble over the whole screen; the restore must bring back the
    // rectangle and touch nothing else.
    std::memset(video, 0x55, pc::kScreenBytes);
    RestoreScreen(r.x1, r.y1, r.x2, r.y2, buffer.data());
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            const bool inside = x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
            const std::size_t at = Offset(x, y);
            ASSERT_EQ(video[at], inside ? original[at] : 0x55) << "cell " << x << "," << y;
            ASSERT_EQ(video[at + 1], inside ? original[at + 1] : 0x55) << "cell " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Rectangles, ScreenCopy,
                         ::testing::Values(Rect{1, 1, 80, 25},    // the whole screen, 4000 bytes
                                           Rect{1, 7, 79, 7},     // the chat's row copy, 158 bytes
                                           Rect{10, 3, 20, 9},    // an inner block
                                           Rect{80, 25, 80, 25},  // the last cell
                                           Rect{1, 24, 80, 25}),
                         test_support::ByName);

TEST(ScreenCopyMono, ImagesComeFromTheMonochromeSegmentInMode7) {
    pc::test::Options options;
    options.video_mode = 7;
    BootDoorScreen(options);
    ASSERT_EQ(DoorSession.VideoSegment, pc::kMonoVideoSegment);
    uint8_t* mono = pc::VideoMemory(pc::kMonoVideoSegment);
    ASSERT_NE(mono, nullptr);
    FillPattern(mono);
    ScreenImage image;
    SaveScreen(1, 1, 80, 25, image.bytes);
    EXPECT_EQ(std::memcmp(image.bytes, mono, pc::kScreenBytes), 0);

    std::memset(mono, 0, pc::kScreenBytes);
    RestoreScreen(1, 1, 80, 25, image.bytes);
    EXPECT_EQ(std::memcmp(image.bytes, mono, pc::kScreenBytes), 0);
}

TEST(ResendSavedScreen, DrawsRows1To23AgainWithTheirColoursAndPutsBackCursorAndColour) {
    BootDoorScreen();
    DrawBusyScreen();
    const std::vector<uint8_t> before = Snapshot();
    ScreenImage image;
    SaveScreen(1, 1, 80, 25, image.bytes);

    DoorSetColor(7, 0);
    DoorClrScr();
    DoorWriteLn("something else entirely");
    ResendSavedScreen(image, 9, 12, 10, 2);

    EXPECT_TRUE(SameCells(before, Snapshot()));
    EXPECT_EQ(pc::ConWhereX(), 9);
    EXPECT_EQ(pc::ConWhereY(), 12);
    EXPECT_EQ(CurrentAttr, 0x2A);
}

TEST(ResendSavedScreen, LeavesColumns79And80OfRow23BlankWithoutScrolling) {
    BootDoorScreen();
    ScreenImage image = BlankImage('X', 0x1F);
    ResendSavedScreen(image, 1, 1, 7, 0);
    for (int y = 1; y <= 22; ++y) EXPECT_EQ(pc::test::ScreenRow(y), std::string(80, 'X')) << "row " << y;
    EXPECT_EQ(pc::test::ScreenRow(23), std::string(78, 'X') + "  ");
    EXPECT_EQ(pc::test::ScreenAttr(78, 23), 0x1F);
    // The status area is redrawn, not overwritten by the image.
    EXPECT_NE(pc::test::ScreenRow(24).find("Test Caller"), std::string::npos);
    EXPECT_EQ(pc::test::ScreenAttr(1, 24), 0x70);
}

TEST(ResendSavedScreen, CellsOfAttributeZeroAtTheStartTakeTheColourInForce) {
    BootDoorScreen();
    ScreenImage image = BlankImage(' ', 0x07);
    for (int x = 1; x <= 3; ++x) SetCell(image, x, 1, 'a', 0x00);
    SetCell(image, 4, 1, 'b', 0x1E);
    ResendSavedScreen(image, 1, 1, 12, 0);
    // No colour sequence is sent for the first cells, so they show in the
    // colour set just before (12 on 0); 'b' brings its own.
    EXPECT_EQ(pc::test::ScreenRow(1).substr(0, 5), "aaab ");
    EXPECT_EQ(pc::test::ScreenAttr(1, 1), 0x0C);
    EXPECT_EQ(pc::test::ScreenAttr(3, 1), 0x0C);
    EXPECT_EQ(pc::test::ScreenAttr(4, 1), 0x1E);
    EXPECT_EQ(pc::test::ScreenAttr(5, 1), 0x07);
}

// Cells that hold control bytes are sent as those bytes and act on the local
// interpreter (and on the caller's terminal) as such.
struct ControlCase {
    const char* name;
    std::string cells;  // from cell (1,2) on; the rest of the image is '.' in 07h
    std::string row1;   // expected local rows 1 and 2 after the re-send (first 8 columns)
    std::string row2;
};

class ResendControlBytes : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ResendControlBytes, ActLikeTheBytesTheyHold) {
    const ControlCase& c = GetParam();
    BootDoorScreen();
    ScreenImage image = BlankImage('.', 0x07);
    for (std::size_t i = 0; i < c.cells.size(); ++i)
        SetCell(image, static_cast<int>(i) + 1, 2, static_cast<uint8_t>(c.cells[i]), 0x07);
    ResendSavedScreen(image, 1, 1, 7, 0);
    EXPECT_EQ(pc::test::ScreenRow(1).substr(0, 8), c.row1);
    EXPECT_EQ(pc::test::ScreenRow(2).substr(0, 8), c.row2);
}

INSTANTIATE_TEST_SUITE_P(Cells, ResendControlBytes,
                         ::testing::Values(
                             // A NUL takes no room: the rest of the screen moves left by one.
                             ControlCase{"Nul", std::string("ab\0cd", 5), "........", "abcd...."},
                             // A form feed clears the window: row 1 is gone and drawing goes on
                             // from the top left with the cells after it.
                             ControlCase{"FormFeed",
                                         "ab\x0c"
                                         "cd",
                                         "cd......", "........"},
                             // An ESC starts a sequence: ESC [ C moves the cursor one right.
                             ControlCase{"Escape", "a\x1b[Cb", "........", "a b....."},
                             // ESC followed by a plain letter shows both glyphs.
                             ControlCase{"EscapeGlyph", "\x1bx", "........", "\x1bx......"}),
                         test_support::ByName);

TEST(ResendSavedScreen, WithAnsiOffSendsCharactersOnlyAndLeavesTheCursorInRow23) {
    BootDoorScreen();
    DoorSession.AnsiEnabled = 0;
    ScreenImage image = BlankImage('.', 0x07);
    SetCell(image, 1, 1, 'Q', 0x4E);
    ResendSavedScreen(image, 10, 10, 14, 4);
    EXPECT_EQ(pc::test::ScreenRow(1).substr(0, 3), "Q..");
    EXPECT_EQ(pc::test::ScreenAttr(1, 1), 0x07);  // no colour sequence sent
    EXPECT_EQ(pc::ConWhereX(), 79);
    EXPECT_EQ(pc::ConWhereY(), 23);
}

}  // namespace
