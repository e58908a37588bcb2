// The sysop's keys and the door's limits with the real binary at a real
// terminal (a tmux pane) and a remote caller on a loopback line.
#include <gtest/gtest.h>

#include <string>

#include "support/by_name.h"
#include "support/tmux_door.h"

namespace {

using test_support::TmuxDoor;

constexpr const char* kMenuTitle = "Main Category Menu";

// Starts the door and waits until it waits in its first menu.
#define START_DOOR(door)                                                                 \
    if (!test_support::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";         \
    ASSERT_TRUE((door).Started());                                                       \
    ASSERT_TRUE((door).WaitForScreen(kMenuTitle)) << (door).Screen() << (door).Stderr(); \
    ASSERT_TRUE((door).WaitForRow(25, "Time Left")) << (door).Screen()

TEST(SysopKeysAtATerminal, HomeSwitchesBetweenTheCallerAndTheHelpPage) {
    TmuxDoor door;
    START_DOOR(door);
    EXPECT_NE(door.Row(24).find("Jane Caller"), std::string::npos);
    EXPECT_NE(door.Row(25).find("(2400)"), std::string::npos);

    door.Press("Home");
    ASSERT_TRUE(door.WaitForRow(24, "[F6] Take 5 Minutes")) << door.Screen();
    EXPECT_NE(door.Row(25).find("[F10] Chat Mode"), std::string::npos);
    EXPECT_EQ(door.Row(24).find("Jane Caller"), std::string::npos);  // cleared before the help page

    door.Press("Home");
    ASSERT_TRUE(door.WaitForRow(25, "[HOME] For Help")) << door.Screen();
    EXPECT_EQ(door.Row(24).find("[F6]"), std::string::npos);
    // The menu above is untouched by either drawing.
    EXPECT_NE(door.Screen().find(kMenuTitle), std::string::npos);
}

TEST(SysopKeysAtATerminal, F6AndF7TakeAndGiveFiveMinutes) {
    TmuxDoor door({.minutes_left = 30});
    START_DOOR(door);
    EXPECT_NE(door.Row(25).find("Time Left : 30"), std::string::npos) << door.Row(25);
    door.Press("F6");
    ASSERT_TRUE(door.WaitForRow(25, "Time Left : 25")) << door.Screen();
    door.Press("F7");
    door.Press("F7");
    ASSERT_TRUE(door.WaitForRow(25, "Time Left : 35")) << door.Screen();
}

// Ctrl-C at the console is a key for the door (the menu ignores it), not
// the signal that would end the program.
TEST(SysopKeysAtATerminal, CtrlCIsAKeyNotASignal) {
    TmuxDoor door;
    START_DOOR(door);
    door.Press("C-c");
    door.Press("Home");
    ASSERT_TRUE(door.WaitForRow(24, "[F6] Take 5 Minutes")) << door.Screen() << door.Stderr();
    EXPECT_EQ(door.WaitForExit(0), -1);
}

// The Linux console's terminal has no alternate screen, so the door's last
// screen stays in the pane after it ends and its status rows can be read.
TEST(SysopKeysAtATerminal, F9EndsTheDoorWithCodeZeroAndBlankStatusRows) {
    TmuxDoor door({.term = "linux"});
    START_DOOR(door);
    door.Press("F9");
    ASSERT_EQ(door.WaitForExit(), 0) << door.Stderr();
    std::string screen = door.Screen();
    EXPECT_NE(screen.find(kMenuTitle), std::string::npos) << screen;  // the menu stays
    EXPECT_EQ(screen.find("Time Left"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Jane Caller"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("[HOME] For Help"), std::string::npos) << screen;
    EXPECT_TRUE(test_support::WaitFor([&] { return door.caller().HungUp(); }));  // the line was given back
}

struct LimitCase {
    const char* name;
    int minutes_left;
    int timescale;
    const char* message;
};

class LimitsAtATerminal : public testing::TestWithParam<LimitCase> {};

// At 60 times the clock's speed the idle limit (a little over three minutes)
// falls due in about three seconds; at 20 times a one-minute limit does.
TEST_P(LimitsAtATerminal, EndTheDoorWithTheMessageOnBothSides) {
    TmuxDoor door({.env = {{"HALVEX_TIMESCALE", std::to_string(GetParam().timescale)}},
                   .term = "linux",
                   .minutes_left = GetParam().minutes_left});
    START_DOOR(door);
    ASSERT_EQ(door.WaitForExit(20000), 0) << door.Stderr();
    EXPECT_NE(door.Screen().find(GetParam().message), std::string::npos) << door.Screen();
    EXPECT_TRUE(test_support::WaitFor([&] {
        return door.caller().Received().find(GetParam().message) != std::string::npos;
    })) << door.caller().Received();
}

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(E2e, LimitsAtATerminal,
                         testing::Values(LimitCase{"Idle", 30, 60, "Keyboard input time has expired!"},
                                         LimitCase{"Time", 1, 20, "Sorry, your time has expired!"}),
                         test_support::ByName);

// A caller's burst of 2,000 cursor keys in one write (a key held down on a
// fast line) is taken as it fits the door's receive buffer: no byte is
// dropped, so no sequence is cut into a lone Esc that would leave the menu.
// The selection ends on the last category, and Enter opens it.
TEST(CallerKeysAtATerminal, ABurstOfCursorKeysLosesNoKey) {
    TmuxDoor door;
    START_DOOR(door);
    std::string burst;
    for (int i = 0; i < 2000; ++i) burst += "\x1b[B";
    door.caller().Send(burst + "\r");
    ASSERT_TRUE(door.WaitForScreen("ANSI File Selection Menu")) << door.Screen() << door.Stderr();
    EXPECT_EQ(door.WaitForExit(0), -1) << door.Stderr();
}

}  // namespace
