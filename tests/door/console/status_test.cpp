// The sysop's status area on rows 24-25: both pages as text, the field
// columns, the values that would not fit, and what a drawing leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "door/console/status.h"
#include "door/io/current_attr.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "support/by_name.h"
#include "support/door_test.h"
#include "viewer/door_state.h"

namespace {

constexpr const char* kTitle = "Halvex Online ANSI Viewer v3.3";  // 30 characters
constexpr uint32_t kBootSeconds = 20 * 3600;

// An expected screen row: blanks with texts placed at their columns.
std::string Row(const std::vector<std::pair<int, std::string>>& fields) {
    std::string row(80, ' ');
    for (const auto& [column, text] : fields) row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return row;
}

struct Caller {
    std::string user = "John Smith";
    std::string title = kTitle;
    int16_t security = 10;
    int32_t baud = 0;
    int32_t minutes_on = 5;  // how long ago the door started
    int16_t minutes_left = 60;
};

// Boots a machine whose screen is as the door's start-up leaves it: rows 1-23
// the output window, the status area drawn cleared once.
void BootWithStatus(const Caller& c) {
    test_support::BootDoor({.options = {.start_seconds_since_midnight = kBootSeconds}});
    test_support::SetCaller({.user_name = c.user,
                             .program_title = c.title,
                             .security = c.security,
                             .minutes_left = c.minutes_left,
                             .baud = c.baud,
                             .started_at = kBootSeconds - static_cast<uint32_t>(c.minutes_on) * 60});
    test_support::LayOutScreen();
}

struct PageCase {
    const char* name;
    Caller caller;
    std::string row24;
    std::string row25;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class CallerPage : public testing::TestWithParam<PageCase> {};

TEST_P(CallerPage, ShowsTheFieldsAtTheirColumns) {
    const PageCase& c = GetParam();
    BootWithStatus(c.caller);
    EXPECT_EQ(pc::test::ScreenRow(24), c.row24);
    EXPECT_EQ(pc::test::ScreenRow(25), c.row25);
    for (int y = 24; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) ASSERT_EQ(pc::test::ScreenAttr(x, y), 0x70) << x << "," << y;
}

const std::string kRow24 = Row({{2, "John Smith "}, {25, kTitle}, {66, "Time On  :   5"}});

INSTANTIATE_TEST_SUITE_P(
    Status, CallerPage,
    testing::Values(
        PageCase{"Local",
                 {},
                 kRow24,
                 Row({{2, "Security Level: 10"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"}, {66, "Time Left : 55"}})},
        PageCase{"At2400",
                 {.baud = 2400},
                 kRow24,
                 Row({{2, "Security Level: 10"}, {33, "[HOME] For Help"}, {52, "(2400)"}, {66, "Time Left : 55"}})},
        PageCase{"At115200",
                 {.baud = 115200},
                 kRow24,
                 Row({{2, "Security Level: 10"}, {33, "[HOME] For Help"}, {51, "(115200)"}, {66, "Time Left : 55"}})},
        // Low 16 bits zero: still a remote caller.
        PageCase{"At65536",
                 {.baud = 65536},
                 kRow24,
                 Row({{2, "Security Level: 10"}, {33, "[HOME] For Help"}, {52, "(65536)"}, {66, "Time Left : 55"}})},
        PageCase{"NegativeValues",
                 {.security = -5, .minutes_left = -37},
                 kRow24,
                 Row({{2, "Security Level: -5"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"}, {66, "Time Left :-42"}})},
        PageCase{"SmallNegativeTime",
                 {.minutes_on = 0, .minutes_left = -1},
                 Row({{2, "John Smith "}, {25, kTitle}, {66, "Time On  :   0"}}),
                 Row({{2, "Security Level: 10"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"}, {66, "Time Left : -1"}})},
        // Too wide for the 3-column field: held to what fits, nothing scrolls.
        PageCase{"HugeTimeLeft",
                 {.minutes_left = 32767},
                 kRow24,
                 Row({{2, "Security Level: 10"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"}, {66, "Time Left :999"}})},
        PageCase{"VeryNegativeTimeLeft",
                 {.minutes_left = -200},
                 kRow24,
                 Row({{2, "Security Level: 10"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"}, {66, "Time Left :-99"}})},
        PageCase{"TimeOnOverAThousand",
                 {.minutes_on = 1100, .minutes_left = 2000},
                 Row({{2, "John Smith "}, {25, kTitle}, {66, "Time On  : 999"}}),
                 Row({{2, "Security Level: 10"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"}, {66, "Time Left :900"}})},
        PageCase{"WidestNumbers",
                 {.security = -32768, .baud = -2147483647 - 1},
                 kRow24,
                 Row({{2, "Security Level: -32768"},
                      {33, "[HOME] For Help"},
                      {49, "(-2147483648)"},
                      {66, "Time Left : 55"}})},
        // A name longer than the row stops at column 80; row 25 is untouched.
        PageCase{"LongUserName",
                 {.user = std::string(255, 'N')},
                 Row({{2, std::string(79, 'N')}, {25, kTitle}, {66, "Time On  :   5"}}),
                 Row({{2, "Security Level: 10"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"}, {66, "Time Left : 55"}})},
        // A title of 80 or more has no column of its own: it follows the name
        // and stops at the end of the row.
        PageCase{"TitleOf80",
                 {.title = std::string(80, 'T')},
                 Row({{2, "John Smith "}, {13, std::string(68, 'T')}, {66, "Time On  :   5"}}),
                 Row({{2, "Security Level: 10"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"}, {66, "Time Left : 55"}})},
        PageCase{"TitleOf79",
                 {.title = std::string(79, 'T')},
                 Row({{1, std::string(79, 'T')}, {66, "Time On  :   5"}}),
                 Row({{2, "Security Level: 10"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"}, {66, "Time Left : 55"}})},
        PageCase{"EmptyNameAndTitle",
                 {.user = "", .title = ""},
                 Row({{66, "Time On  :   5"}}),
                 Row({{2, "Security Level: 10"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"}, {66, "Time Left : 55"}})}),
    test_support::ByName);

TEST(StatusHelpPage, ShowsTheSysopKeysAndSwitchesBackCleanly) {
    BootWithStatus({});
    StatusLine.StatusHelpShown = 1;
    DrawStatusLine(true);
    const std::string help24 = Row({{2, "[F6] Take 5 Minutes"}, {30, "[ALT]+[D] Drop To DOS"}, {65, "[F9] Quit Door"}});
    const std::string help25 = Row({{2, "[F7] Give 5 Minutes"}, {30, "[F10] Chat Mode"}});
    EXPECT_EQ(pc::test::ScreenRow(24), help24);
    EXPECT_EQ(pc::test::ScreenRow(25), help25);

    DrawStatusLine(false);  // a refresh on the help page keeps the help page
    EXPECT_EQ(pc::test::ScreenRow(24), help24);
    EXPECT_EQ(pc::test::ScreenRow(25), help25);

    StatusLine.StatusHelpShown = 0;
    DrawStatusLine(true);  // nothing of the help page is left
    EXPECT_EQ(pc::test::ScreenRow(24), kRow24);
}

TEST(StatusDrawing, WithoutClearingOnlyTheFieldsAreWritten) {
    BootWithStatus({});
    uint8_t* cells = pc::VideoMemory(pc::kColorVideoSegment);
    for (int y = 24; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            cells[((y - 1) * 80 + x - 1) * 2] = '#';
            cells[((y - 1) * 80 + x - 1) * 2 + 1] = 0x1F;
        }
    DrawStatusLine(false);
    std::string row25 = pc::test::ScreenRow(25);
    EXPECT_EQ(row25.substr(0, 19), "#Security Level: 10");
    EXPECT_EQ(row25.substr(65, 15), "Time Left : 55#");
    EXPECT_EQ(pc::test::ScreenAttr(1, 25), 0x1F);
    EXPECT_EQ(pc::test::ScreenAttr(2, 25), 0x70);

    DrawStatusLine(true);
    EXPECT_EQ(pc::test::ScreenRow(25).substr(0, 1), " ");
    EXPECT_EQ(pc::test::ScreenAttr(80, 25), 0x70);
}

// What the rest of the door relies on: the output window, the cursor, the
// colour and the cursor's shape are as before; rows 1-23 are not touched.
TEST(StatusDrawing, LeavesWindowCursorColourAndShapeAsTheyWere) {
    BootWithStatus({.user = std::string(200, 'N'), .minutes_left = 5000});
    pc::ConGotoXY(1, 23);
    pc::ConWriteText("bottom line");
    pc::ConGotoXY(17, 9);
    CurrentAttr = 0x1E;
    const std::string row23 = pc::test::ScreenRow(23);

    for (bool clear : {false, true}) {
        DrawStatusLine(clear);
        EXPECT_EQ(pc::ConWhereX(), 17);
        EXPECT_EQ(pc::ConWhereY(), 9);
        EXPECT_EQ(CurrentAttr, 0x1E);
        EXPECT_EQ(pc::BiosGetCursorShape(), 0x0607);
        EXPECT_EQ(pc::test::ScreenRow(23), row23);
    }
    // The window is rows 1-23 again: row 23 is the last reachable row.
    pc::ConGotoXY(1, 24);
    EXPECT_EQ(pc::ConWhereY(), 9);
    pc::ConGotoXY(1, 23);
    EXPECT_EQ(pc::ConWhereY(), 23);
}

TEST(StatusDrawing, AlwaysPutsTheOutputWindowBackToRows1To23) {
    BootWithStatus({});
    pc::ConWindow(1, 1, 80, 25);
    pc::ConGotoXY(4, 6);
    DrawStatusLine(false);
    EXPECT_EQ(pc::ConWhereX(), 4);
    EXPECT_EQ(pc::ConWhereY(), 6);
    pc::ConGotoXY(1, 24);
    EXPECT_EQ(pc::ConWhereY(), 6);
}

TEST(StatusCursor, TheShapeReadAtTheFirstDrawingIsPutBackEveryTime) {
    test_support::BootDoor();
    pc::ConWindow(1, 1, 80, 23);
    pc::BiosSetCursorShape(0x0D0E);
    DrawStatusLine(true);
    EXPECT_EQ(StatusLine.SavedCursorShape, 0x0D0E);
    EXPECT_EQ(pc::BiosGetCursorShape(), 0x0D0E);

    pc::BiosSetCursorShape(0x0007);  // someone changed it since
    DrawStatusLine(false);
    EXPECT_EQ(pc::BiosGetCursorShape(), 0x0D0E);

    HideCursor();
    EXPECT_EQ(pc::BiosGetCursorShape(), 0x2000);
    ShowCursor();
    EXPECT_EQ(pc::BiosGetCursorShape(), 0x0D0E);
}

}  // namespace
