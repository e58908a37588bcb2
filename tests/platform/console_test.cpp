// The local text console on video memory: the operations as the door's ANSI
// interpreter and status area rely on them, inside the output window of
// rows 1-23 with the status rows 24-25 left alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "platform/test/test_speaker.h"
#include "support/by_name.h"
#include "support/test_machine.h"

namespace {

constexpr uint8_t kStatusAttr = 0x70;

// A door-like screen: window rows 1-23, every row filled with its own letter
// in attribute 07h, the status rows grey.
void DrawDoorLikeScreen() {
    pc::TextAttr = kStatusAttr;
    pc::ConClrScr();
    pc::ConWindow(1, 1, 80, 23);
    pc::TextAttr = 0x07;
    for (int y = 1; y <= 23; ++y) {
        pc::ConGotoXY(1, y);
        for (int x = 1; x <= 80 && !(x == 80 && y == 23); ++x)
            pc::ConWriteChar(static_cast<uint8_t>('A' + (y - 1) % 26));
    }
    pc::ConGotoXY(1, 1);
}

std::string Row(int y) { return pc::test::ScreenRow(y); }
std::string Filled(int y) { return std::string(80, static_cast<char>('A' + (y - 1) % 26)); }

struct ConsoleCase {
    const char* name;
    int start_x, start_y;
    std::function<void()> act;
    int want_x, want_y;
    std::function<void()> check;  // extra expectations on the cells
};

class ConsoleOperation : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleOperation, BehavesAsTheConsoleTableSays) {
    const ConsoleCase& c = GetParam();
    test_support::BootMachine();
    DrawDoorLikeScreen();
    pc::ConGotoXY(c.start_x, c.start_y);
    pc::TextAttr = 0x1E;
    c.act();
    EXPECT_EQ(pc::ConWhereX(), c.want_x);
    EXPECT_EQ(pc::ConWhereY(), c.want_y);
    if (c.check) c.check();
    for (int y = 24; y <= 25; ++y) {
        EXPECT_EQ(Row(y), std::string(80, ' ')) << "status row " << y;
        EXPECT_EQ(pc::test::ScreenAttr(1, y), kStatusAttr);
    }
}

void Write(const std::string& bytes) {
    for (char b : bytes) pc::ConWriteChar(static_cast<uint8_t>(b));
}

INSTANTIATE_TEST_SUITE_P(
    Console, ConsoleOperation,
    testing::Values(
        ConsoleCase{"cr_to_column_one", 40, 5, [] { Write("\r"); }, 1, 5, [] { EXPECT_EQ(Row(5), Filled(5)); }},
        ConsoleCase{"lf_down_same_column", 40, 5, [] { Write("\n"); }, 40, 6, [] { EXPECT_EQ(Row(6), Filled(6)); }},
        ConsoleCase{"lf_on_row_23_scrolls_the_window", 40, 23, [] { Write("\n"); }, 40, 23,
                    [] {
                        EXPECT_EQ(Row(1), Filled(2));
                        EXPECT_EQ(Row(22), Filled(23).substr(0, 79) + " ");
                        EXPECT_EQ(Row(23), std::string(80, ' '));
                        EXPECT_EQ(pc::test::ScreenAttr(1, 23), 0x1E) << "the new row is blank in TextAttr";
                    }},
        ConsoleCase{"bel_beeps_in_place", 40, 5, [] { Write("\a"); }, 40, 5,
                    [] {
                        EXPECT_EQ(pc::test::BeepsSounded(), 1);
                        EXPECT_EQ(Row(5), Filled(5));
                    }},
        ConsoleCase{"bs_steps_left_without_erasing", 40, 5, [] { Write("\b"); }, 39, 5,
                    [] { EXPECT_EQ(Row(5), Filled(5)); }},
        ConsoleCase{"bs_in_column_one_stays", 1, 5, [] { Write("\b"); }, 1, 5, nullptr},
        ConsoleCase{"control_codes_show_their_glyphs", 1, 5, [] { Write(std::string("\x01\x1b\t\x0c\x7f\0", 6)); }, 7,
                    5,
                    [] {
                        EXPECT_EQ(Row(5).substr(0, 6), std::string("\x01\x1b\t\x0c\x7f\0", 6));
                        EXPECT_EQ(pc::test::ScreenAttr(1, 5), 0x1E);
                    }},
        ConsoleCase{"column_80_wraps_at_once", 80, 5, [] { Write("x"); }, 1, 6, [] { EXPECT_EQ(Row(5).back(), 'x'); }},
        ConsoleCase{"column_80_of_row_23_wraps_with_a_scroll", 80, 23, [] { Write("x"); }, 1, 23,
                    [] {
                        EXPECT_EQ(Row(22).back(), 'x');
                        EXPECT_EQ(Row(23), std::string(80, ' '));
                    }},
        ConsoleCase{"full_line_then_cr_lf_leaves_an_empty_row", 1, 5, [] { Write(std::string(80, 'y') + "\r\n"); }, 1,
                    7,
                    [] {
                        EXPECT_EQ(Row(5), std::string(80, 'y'));
                        EXPECT_EQ(Row(6), Filled(6));
                    }},
        ConsoleCase{"clear_window", 40, 5, [] { pc::ConClrScr(); }, 1, 1,
                    [] {
                        for (int y = 1; y <= 23; ++y) EXPECT_EQ(Row(y), std::string(80, ' '));
                        EXPECT_EQ(pc::test::ScreenAttr(80, 23), 0x1E);
                    }},
        ConsoleCase{"clear_to_end_of_line", 40, 5, [] { pc::ConClrEol(); }, 40, 5,
                    [] {
                        EXPECT_EQ(Row(5), Filled(5).substr(0, 39) + std::string(41, ' '));
                        EXPECT_EQ(pc::test::ScreenAttr(39, 5), 0x07);
                        EXPECT_EQ(pc::test::ScreenAttr(40, 5), 0x1E);
                        EXPECT_EQ(Row(6), Filled(6));
                    }},
        ConsoleCase{"goto_inside", 1, 1, [] { pc::ConGotoXY(80, 23); }, 80, 23, nullptr},
        ConsoleCase{"goto_outside_is_ignored", 7, 8,
                    [] {
                        pc::ConGotoXY(0, 5);
                        pc::ConGotoXY(81, 5);
                        pc::ConGotoXY(5, 0);
                        pc::ConGotoXY(5, 24);
                    },
                    7, 8, nullptr}),
    test_support::ByName);

// The status area's own window (rows 24-25) is relative to itself, and going
// back to rows 1-23 leaves what it drew.
TEST(ConsoleWindow, CoordinatesAreRelativeToTheWindow) {
    test_support::BootMachine();
    DrawDoorLikeScreen();
    pc::ConWindow(1, 24, 80, 25);
    EXPECT_EQ(pc::ConWhereX(), 1);
    EXPECT_EQ(pc::ConWhereY(), 1);
    pc::TextAttr = kStatusAttr;
    pc::ConGotoXY(66, 2);
    pc::ConWriteText("Time Left :");
    EXPECT_EQ(Row(25).substr(65, 11), "Time Left :");
    pc::ConGotoXY(1, 3);  // outside the two-row window
    EXPECT_EQ(pc::ConWhereY(), 2);
    pc::ConWindow(1, 1, 80, 23);
    pc::ConWindow(0, 1, 80, 23);  // invalid windows are ignored
    pc::ConWindow(1, 1, 81, 23);
    pc::ConWindow(1, 20, 80, 10);
    pc::ConGotoXY(1, 23);
    EXPECT_EQ(pc::ConWhereY(), 23);
    EXPECT_EQ(Row(25).substr(65, 11), "Time Left :");
}

// Video memory is the screen: the segment of the start-up mode, cells of
// character then attribute, 160 bytes a row.
TEST(VideoMemory, SegmentFollowsTheVideoMode) {
    struct Mode {
        pc::test::Options options;
        uint8_t mode;
        uint16_t segment, other;
    };
    pc::test::Options mono_by_env;
    mono_by_env.env["HALVEX_VIDEOMODE"] = "7";
    pc::test::Options mono;
    mono.video_mode = 7;
    for (const Mode& m : {Mode{{}, 3, pc::kColorVideoSegment, pc::kMonoVideoSegment},
                          Mode{mono, 7, pc::kMonoVideoSegment, pc::kColorVideoSegment},
                          Mode{mono_by_env, 7, pc::kMonoVideoSegment, pc::kColorVideoSegment}}) {
        pc::test::Boot(m.options);
        EXPECT_EQ(pc::VideoModeAtStart(), m.mode);
        uint8_t* video = pc::VideoMemory(m.segment);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(pc::VideoMemory(m.other), nullptr);
        pc::ConGotoXY(5, 3);
        pc::TextAttr = 0x4F;
        pc::ConWriteChar('Z');
        EXPECT_EQ(video[((3 - 1) * 80 + (5 - 1)) * 2], 'Z');
        EXPECT_EQ(video[((3 - 1) * 80 + (5 - 1)) * 2 + 1], 0x4F);
        video[0] = 0xDB;  // a screen image put back by hand shows on the screen
        EXPECT_EQ(static_cast<uint8_t>(pc::test::ScreenRow(1)[0]), 0xDB);
    }
}

// A window of whole rows scrolls by turning its rows round; whoever looks at
// video memory (the screen images, the sysop's terminal) always finds the
// rows in order, and what is put there by hand stays where it was put while
// the window scrolls on.
TEST(VideoMemory, RowsAreInOrderWhateverTheWindowHasScrolled) {
    test_support::BootMachine();
    DrawDoorLikeScreen();
    pc::TextAttr = 0x07;
    pc::ConGotoXY(1, 23);
    for (int i = 0; i < 30; ++i) {  // more line feeds than the window has rows
        pc::ConWriteChar(static_cast<uint8_t>('0' + i % 10));
        pc::ConWriteChar(13);
        pc::ConWriteChar(10);
    }
    uint8_t* video = pc::VideoMemory(pc::kColorVideoSegment);
    ASSERT_NE(video, nullptr);
    for (int y = 1; y <= 22; ++y)
        EXPECT_EQ(video[(y - 1) * 160], static_cast<uint8_t>('0' + (y + 7) % 10)) << "row " << y;
    EXPECT_EQ(video[22 * 160], ' ');
    EXPECT_EQ(Row(24), std::string(80, ' '));
    video[(5 - 1) * 160] = 'X';  // a screen image put back by hand, row 5
    pc::ConWriteChar(10);
    pc::ConWriteChar(10);
    EXPECT_EQ(static_cast<uint8_t>(Row(3)[0]), 'X');
    EXPECT_EQ(Row(1)[0], static_cast<char>('0' + 0));
    EXPECT_EQ(pc::test::ScreenAttr(1, 23), 0x07);
    EXPECT_EQ(Row(25), std::string(80, ' '));
}

TEST(CursorShape, IsKeptForTheTerminal) {
    pc::test::Boot();
    EXPECT_EQ(pc::BiosGetCursorShape(), 0x0607);
    pc::BiosSetCursorShape(0x2000);  // start line bit 5: hidden
    EXPECT_EQ(pc::BiosGetCursorShape(), 0x2000);
    EXPECT_EQ(pc::detail::Cursor().shape, 0x2000);
    pc::ConGotoXY(10, 4);
    EXPECT_EQ(pc::detail::Cursor().x, 10);
    EXPECT_EQ(pc::detail::Cursor().y, 4);
}

// Before the take-over the console's text also goes to the terminal as plain
// lines; after it, nothing.
TEST(PlainLines, UntilTheTakeOver) {
    pc::test::Boot();
    pc::ConWriteText("\xFE Missing file\r\n");
    pc::ConTakeOver();
    pc::ConWriteText("drawn only");
    EXPECT_EQ(pc::test::PlainOutput(), "\xFE Missing file\r\n");
    EXPECT_TRUE(pc::test::TakenOver());
}

}  // namespace

namespace {

// After the take-over, only what is said as a sysop message is a message
// line: the console's own text, whole lines of it included, and the
// mirrored picture are the screen's alone.
TEST(MessageLines, AreOnlyTheSysopMessages) {
    pc::test::Boot();
    pc::ConWriteText("before the take-over\r\n");
    pc::ConTakeOver();
    pc::ConWriteText("a label\r\n");
    pc::ConGotoXY(1, 10);
    pc::ConWriteChar('x');
    pc::ConWriteChar('\n');
    for (char c : std::string("mirrored text\r\n")) pc::ConWriteChar(static_cast<uint8_t>(c));
    pc::SysopMessage("Type EXIT to return to the door.....");
    EXPECT_EQ(pc::test::MessageLines(), std::vector<std::string>{"Type EXIT to return to the door....."});
}

// A sysop message is drawn as one line and, once the screen is taken over,
// kept as one message line whatever the cursor did before it: its BELs sound
// but are not kept, and a long path is kept whole.
TEST(SysopMessage, IsDrawnAndKeptAsOneWholeLine) {
    pc::test::Boot();
    pc::SysopMessage("\a\xFE before the take-over");
    pc::ConTakeOver();
    pc::ConWriteText("a label");
    pc::ConGotoXY(1, 3);
    pc::SysopMessage("\a\aRead Error: ART\\GREEN.ANS \x01");
    const std::string long_line = "Open Error: " + std::string(300, 'X');
    pc::SysopMessage(long_line);

    EXPECT_EQ(pc::test::PlainOutput(), "\xFE before the take-over\r\n");
    EXPECT_EQ(pc::test::MessageLines(), (std::vector<std::string>{"Read Error: ART\\GREEN.ANS \x01", long_line}));
    EXPECT_EQ(pc::test::ScreenRow(3).substr(0, 27), "Read Error: ART\\GREEN.ANS \x01");
    EXPECT_EQ(pc::test::ScreenRow(4).substr(0, 12), "Open Error: ");
    // CR LF after the line's last row.
    EXPECT_EQ(pc::detail::Cursor().x, 1);
    EXPECT_EQ(pc::detail::Cursor().y, 8);
}

}  // namespace
