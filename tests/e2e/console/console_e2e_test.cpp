// The sysop console with the real binary: a chat both ways and the shell, at
// a real terminal (a tmux pane) with a caller on a loopback line. After each,
// the sysop's screen and the caller's screen are the menu they showed before.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/tmux_door.h"

namespace {

using test_support::ScratchDir;

using ConsoleDoor = test_support::TmuxDoor;
using test_support::WaitFor;

constexpr const char* kMenuTitle = "Main Category Menu";

std::string Joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& r : rows) text += r + "\n";
    return text;
}

// Starts the door and waits until the sysop and the caller both show the
// first menu; `before` is that screen.
#define START_DOOR(door, before)                                                         \
    if (!test_support::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";         \
    ASSERT_TRUE((door).Started());                                                       \
    ASSERT_TRUE((door).WaitForScreen(kMenuTitle)) << (door).Screen() << (door).Stderr(); \
    ASSERT_TRUE((door).WaitForScreen("Time Left")) << (door).Screen();                   \
    ASSERT_TRUE(WaitFor([&] { return (door).CallerWindow() == (door).Window(); }))       \
        << "sysop:\n"                                                                    \
        << Joined((door).Window()) << "caller:\n"                                        \
        << Joined((door).CallerWindow());                                                \
    const std::vector<std::string> before = (door).Window()

// Both screens come back to `before`.
#define EXPECT_BOTH_SCREENS(door, before)                                                                         \
    EXPECT_TRUE(WaitFor([&] { return (door).Window() == (before); })) << "sysop:\n"                               \
                                                                      << Joined((door).Window()) << "expected:\n" \
                                                                      << Joined(before);                          \
    EXPECT_TRUE(WaitFor([&] { return (door).CallerWindow() == (before); }))                                       \
        << "caller:\n"                                                                                            \
        << Joined((door).CallerWindow()) << "expected:\n"                                                         \
        << Joined(before)

TEST(ConsoleAtATerminal, ChatBothWaysThenEscapePutsTheMenuBackOnBothSides) {
    ConsoleDoor door;
    START_DOOR(door, before);

    door.Press("F10");
    ASSERT_TRUE(door.WaitForScreen("Chat mode entered..........")) << door.Screen();
    ASSERT_TRUE(door.CallerReceivedText("Chat mode entered.........."));

    door.Type("Hello caller");
    ASSERT_TRUE(door.WaitForScreen("Hello caller")) << door.Screen();
    door.caller().Send("Hi sysop");
    ASSERT_TRUE(door.WaitForScreen("Hello callerHi sysop")) << door.Screen();
    // F10 inside the chat starts no second chat.
    door.Press("F10");
    door.caller().Send("\r!");
    ASSERT_TRUE(door.WaitForScreen("!")) << door.Screen();
    EXPECT_TRUE(WaitFor([&] { return door.CallerWindow() == door.Window(); })) << "sysop:\n"
                                                                               << Joined(door.Window()) << "caller:\n"
                                                                               << Joined(door.CallerWindow());
    const std::string screen = door.Screen();
    EXPECT_EQ(screen.find("Chat mode entered"), screen.rfind("Chat mode entered")) << screen;

    door.Press("Escape");
    ASSERT_TRUE(door.CallerReceivedText("Chat mode ended..........")) << door.Screen();
    EXPECT_BOTH_SCREENS(door, before);

    // The door carries on in its menu.
    door.Press("F9");
    EXPECT_EQ(door.WaitForExit(), 0) << door.Stderr();
}

TEST(ConsoleAtATerminal, AltDRunsComspecAtTheSysopsTerminalAndComesBackToTheSameScreen) {
    // The interpreter: a script that notes whether it has the terminal and leaves.
    const ScratchDir tools("halvex-e2e-comspec");
    const std::string script = tools.Path("shell.sh"), marker = tools.Path("marker");
    tools.Write("shell.sh",
                "#!/bin/sh\n"
                "seen=other\n"
                "if [ -t 0 ] && [ -t 1 ]; then seen=terminal; fi\n"
                "echo $seen > " +
                    marker + "\n");
    chmod(script.c_str(), 0755);

    {
        ConsoleDoor door({.env = {{"COMSPEC", script}}});
        START_DOOR(door, before);
        door.Press("M-d");
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(marker); })) << door.Screen() << door.Stderr();
        EXPECT_BOTH_SCREENS(door, before);
        std::string ran;
        std::ifstream(marker) >> ran;
        EXPECT_EQ(ran, "terminal");

        const std::string sent = door.caller().Received();
        EXPECT_NE(sent.find("Your sysop has dropped to DOS....."), std::string::npos);
        EXPECT_EQ(sent.find("Type EXIT"), std::string::npos);
        door.Press("F9");
        EXPECT_EQ(door.WaitForExit(), 0) << door.Stderr();
    }
}

TEST(ConsoleAtATerminal, AltDWithoutComspecComesStraightBack) {
    ConsoleDoor door;  // no COMSPEC
    START_DOOR(door, before);
    door.Press("M-d");
    ASSERT_TRUE(door.CallerReceivedText("Your sysop has dropped to DOS.....")) << door.Screen();
    EXPECT_BOTH_SCREENS(door, before);
    door.Press("F9");
    EXPECT_EQ(door.WaitForExit(), 0) << door.Stderr();
}

// The sysop's shell starts on a clear screen of its own: the door's notice
// at the top, nothing of what the terminal showed before the door.
TEST(ConsoleAtATerminal, AltDGivesTheShellAClearScreenWithTheDoorsNotice) {
    const ScratchDir tools("halvex-e2e-comspec");
    const std::string script = tools.Path("shell.sh"), running = tools.Path("running"), go = tools.Path("go");
    tools.Write("shell.sh",
                "#!/bin/sh\n"
                "touch " +
                    running +
                    "\n"
                    "while [ ! -e " +
                    go + " ]; do sleep 0.05; done\n");
    chmod(script.c_str(), 0755);
    {
        ConsoleDoor door(
            {.env = {{"COMSPEC", script}}, .before = "echo Before the door came; echo the board said hello"});
        START_DOOR(door, before);
        door.Press("M-d");
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(running); })) << door.Screen();
        std::vector<std::string> shell_screen(25);
        shell_screen[0] = "Type EXIT to return to the door.....";
        EXPECT_TRUE(WaitFor([&] { return door.Rows() == shell_screen; })) << door.Screen();
        std::ofstream(go) << "";
        EXPECT_BOTH_SCREENS(door, before);
        door.Press("F9");
        EXPECT_EQ(door.WaitForExit(), 0) << door.Stderr();
    }
}

}  // namespace
