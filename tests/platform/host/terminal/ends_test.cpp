// The real host back-end on a pseudo-terminal: every way the door can end
// gives the terminal back as it was found, with the exit code (or signal)
// that end calls for, and the exit procedures run exactly once where they
// can run at all.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <map>
#include <sys/stat.h>
#include <sstream>
#include <string>

#include "pty_child.h"
#include "support/by_name.h"
#include "support/scratch_dir.h"
#include "support/wait.h"

namespace {

using namespace terminal_test;

constexpr const char* kEnterScreen = "\x1b[?1049h";
constexpr const char* kLeaveScreen = "\x1b[?1049l";

// A file in this test program's scratch directory, removed when it ends.
std::string TempPath(const std::string& what) {
    static const test_support::ScratchDir dir("halvex-terminal");
    return dir.Path(what);
}

using test_support::ReadFile;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Whether the condition holds before a deadline that only runs out when
// something is wrong (a loaded two-core machine is slow, not seconds late).
template <typename Condition>
bool Eventually(Condition condition, int timeout_ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(10'000);
    }
    return true;
}

// Whether the process has used a tenth of a second of CPU (it is in its
// spinning loop) before the deadline.
bool SpinsOnTheCpu(pid_t pid) {
    return Eventually([pid] {
        std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        if (stat.rfind(')') == std::string::npos) return false;
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        unsigned long utime = 0;
        for (int i = 3; i <= 14 && fields >> field; ++i)
            if (i == 14) utime = std::stoul(field);
        return utime >= 10;
    });
}

struct EndCase {
    const char* name;
    const char* mode;
    int signal_to_send;  // 0: type the bytes instead
    const char* typed;
    bool killed_by_signal;
    int code;        // exit code, or the signal that killed it
    int exit_procs;  // how often the exit procedures ran
};

class Ends : public testing::TestWithParam<EndCase> {};

TEST_P(Ends, GiveTheTerminalBackWithTheirCode) {
    const EndCase& c = GetParam();
    std::string log = TempPath(c.name);
    unlink(log.c_str());
    PtyChild child = StartChild(c.mode, {{"HALVEX_TEST_LOG", log}});
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(WaitForOutput(child, "READY")) << child.output;
    EXPECT_NE(child.output.find("plain line \xe2\x98\xba\r"), std::string::npos)
        << "the plain line goes to the scrollback before the take-over, CP437 as UTF-8";
    EXPECT_LT(child.output.find("plain line"), child.output.find(kEnterScreen));
    if (std::string(c.mode) == "busy") {
        ASSERT_TRUE(SpinsOnTheCpu(child.pid)) << "the child never started spinning";
    }
    if (c.signal_to_send)
        kill(child.pid, c.signal_to_send);
    else
        Type(child, c.typed);
    int status = WaitForEnd(child);
    ASSERT_NE(status, -1) << "the child did not end";
    if (c.killed_by_signal) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.code);
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
    termios after{};
    ASSERT_EQ(tcgetattr(child.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, child.initial.c_lflag) << "echo, canonical mode and signals back";
    EXPECT_EQ(after.c_iflag, child.initial.c_iflag);
    EXPECT_EQ(after.c_oflag, child.initial.c_oflag);
    std::string tail = child.output.substr(child.output.rfind(kEnterScreen));
    EXPECT_NE(tail.find(kLeaveScreen), std::string::npos) << "the alternate screen is left";
    EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos) << "the cursor is shown again";
    EXPECT_EQ(Count(ReadFile(log), "exit-proc"), c.exit_procs);
    Close(child);
    unlink(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Host, Ends,
                         testing::Values(EndCase{"sigterm", "idle", SIGTERM, "", false, 0, 1},
                                         EndCase{"sighup", "idle", SIGHUP, "", false, 0, 1},
                                         EndCase{"sigint_is_ctrl_break", "idle", SIGINT, "", false, 255, 1},
                                         // Asleep in a wait for a key with nothing due: the signal ends the sleep.
                                         EndCase{"sigterm_in_a_long_sleep", "key", SIGTERM, "", false, 0, 1},
                                         EndCase{"ctrl_c_is_a_key", "key", 0, "\x03", false, 3, 1},
                                         EndCase{"f9_from_the_terminal", "key", 0, "\x1b[20~", false, 0x43, 1},
                                         EndCase{"crash", "segv", 0, "x", true, SIGSEGV, 0},
                                         EndCase{"escaped_exception", "throw", 0, "x", false, 217, 1},
                                         EndCase{"std_terminate", "terminate", 0, "x", false, 217, 1},
                                         EndCase{"stuck_without_touch_points", "busy", SIGTERM, "", false, 0, 0}),
                         test_support::ByName);

// The sysop's message lines (file errors) outlive the door's screen: shown
// again on the terminal once it is given back, or on standard error (the
// BBS's log) without a console.
TEST(MessageLines, ReachTheSysopAfterTheEnd) {
    for (bool console : {true, false}) {
        std::map<std::string, std::string> env;
        if (!console) env["HALVEX_CONSOLE"] = "none";
        PtyChild child = StartChild("message", env);
        int status = WaitForEnd(child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::size_t message = child.output.rfind("Read Error: ART\\GREEN.ANS \xe2\x98\xba");
        ASSERT_NE(message, std::string::npos) << child.output;
        if (console) {
            EXPECT_GT(message, child.output.rfind(kLeaveScreen)) << "after the alternate screen is left";
        }
        Close(child);
    }
}

// Stopped from outside, the door gives the terminal back while it sleeps and
// takes it again when continued.
TEST(StopAndContinue, GiveTheTerminalBackMeanwhile) {
    PtyChild child = StartChild("idle", {}, false, /*job_control=*/true);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(WaitForOutput(child, "READY")) << child.output;
    auto state = [&] {
        std::string stat = ReadFile("/proc/" + std::to_string(child.pid) + "/stat");
        std::size_t close_paren = stat.rfind(')');
        return close_paren == std::string::npos ? '?' : stat[close_paren + 2];
    };
    kill(child.pid, SIGTSTP);
    EXPECT_TRUE(Eventually([&] { return state() == 'T'; }));
    ASSERT_EQ(state(), 'T') << "the door is stopped";
    termios stopped{};
    tcgetattr(child.slave, &stopped);
    EXPECT_EQ(stopped.c_lflag, child.initial.c_lflag) << "cooked while stopped";
    EXPECT_TRUE(WaitForOutput(child, kLeaveScreen)) << "the alternate screen is left while stopped";
    std::size_t before = child.output.size();
    kill(child.pid, SIGCONT);
    auto taken_again = [&] { return child.output.find(kEnterScreen, before) != std::string::npos; };
    Eventually([&] {
        WaitForOutput(child, "never", 10);
        return taken_again();
    });
    EXPECT_TRUE(taken_again()) << "the alternate screen again after SIGCONT";
    termios again{};
    tcgetattr(child.slave, &again);
    EXPECT_FALSE(again.c_lflag & ICANON) << "raw again";
    kill(child.pid, SIGTERM);
    int status = WaitForEnd(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Close(child);
}

// A sysop terminal that stops reading (a stalled ssh session) never stalls
// the door: its frames wait, the door runs on and ends on time.
TEST(StalledTerminal, NeverStallsTheDoor) {
    std::string log = TempPath("flood");
    unlink(log.c_str());
    PtyChild child = StartChild("flood", {{"HALVEX_TEST_LOG", log}});
    ASSERT_TRUE(WaitForOutput(child, "READY")) << child.output;
    int status = WaitForEnd(child, 20000, /*read_output=*/false);
    ASSERT_NE(status, -1) << "the door stalled on its terminal";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(ReadFile(log).find("flooded"), std::string::npos);
    Close(child);
    unlink(log.c_str());
}

// A sysop terminal that fell behind gets the door's last screen as soon as it
// reads again, though the door is asleep waiting for a key.
TEST(StalledTerminal, GetsTheLastScreenAsSoonAsItReadsAgain) {
    std::string log = TempPath("behind");
    unlink(log.c_str());
    PtyChild child = StartChild("behind", {{"HALVEX_TEST_LOG", log}});
    ASSERT_TRUE(WaitForOutput(child, "READY")) << child.output;
    // The terminal is not read until the door has drawn its last screen.
    ASSERT_TRUE(test_support::WaitFor([&] { return ReadFile(log).find("waiting") != std::string::npos; }, 20000));
    // Far less than the longest sleep, which would otherwise bring the frame.
    EXPECT_TRUE(WaitForOutput(child, "SETTLED", 10000));
    Close(child);
    unlink(log.c_str());
}

// HALVEX_NUMLOCK as the door reads it; "auto" on a terminal that is not a
// Linux virtual console cannot know the keyboard and reads off.
TEST(NumLock, FollowsTheSetting) {
    for (auto [setting, want] : {std::pair{"on", 0x20}, std::pair{"off", 0}, std::pair{"auto", 0}}) {
        PtyChild child = StartChild("numlock", {{"HALVEX_NUMLOCK", setting}});
        int status = WaitForEnd(child);
        ASSERT_TRUE(WIFEXITED(status)) << setting;
        EXPECT_EQ(WEXITSTATUS(status), want) << setting;
        Close(child);
    }
}

// Which terminal is the console (HALVEX_CONSOLE).
struct ConsoleCase {
    const char* name;
    std::map<std::string, std::string> env;
    bool drawn;
    const char* message;  // on standard error, "" for none
};

class ConsoleChoice : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleChoice, PicksTheSysopsTerminalOrNone) {
    const ConsoleCase& c = GetParam();
    PtyChild child = StartChild("key", c.env);
    ASSERT_GT(child.pid, 0);
    // Without a console the plain line lands on standard error (here the
    // same pseudo-terminal), and no key arrives: the end comes by signal.
    ASSERT_TRUE(WaitForOutput(child, "plain line")) << child.output;
    if (c.drawn) {
        ASSERT_TRUE(WaitForOutput(child, "READY")) << child.output;
    }
    kill(child.pid, SIGTERM);
    int status = WaitForEnd(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(child.output.find(kEnterScreen) != std::string::npos, c.drawn) << child.output;
    if (*c.message) {
        EXPECT_NE(child.output.find(c.message), std::string::npos) << child.output;
    }
    Close(child);
}

INSTANTIATE_TEST_SUITE_P(
    Host, ConsoleChoice,
    testing::Values(ConsoleCase{"auto_is_the_controlling_terminal", {}, true, ""},
                    ConsoleCase{"none_is_headless", {{"HALVEX_CONSOLE", "none"}}, false, ""},
                    ConsoleCase{"auto_never_takes_a_stdio_callers_terminal", {{"HALVEX_COM1", "stdio"}}, false, ""},
                    ConsoleCase{"auto_never_takes_an_fd_callers_terminal", {{"HALVEX_COM2", "fd:0"}}, false, ""},
                    ConsoleCase{"a_path_that_is_the_callers_line",
                                {{"HALVEX_CONSOLE", "/dev/tty"}, {"HALVEX_COM1", "stdio"}},
                                false,
                                "is the caller's line"},
                    ConsoleCase{
                        "a_path_that_is_no_terminal", {{"HALVEX_CONSOLE", "/dev/null"}}, false, "not a terminal"},
                    ConsoleCase{"a_path_that_cannot_be_opened",
                                {{"HALVEX_CONSOLE", "/nonexistent/tty"}},
                                false,
                                "cannot open the console /nonexistent/tty"}),
    test_support::ByName);

// The sysop's shell: the terminal is handed over in cooked mode, the program
// runs in the terminal's foreground process group with the terminal as its
// standard streams and none of the door's other descriptors, and the door
// takes the terminal back and redraws.
struct ShellConsole {
    const char* name;
    bool named_console;  // the console is named by path, not the controlling terminal
};

class Shell : public testing::TestWithParam<ShellConsole> {};

TEST_P(Shell, RunsOnTheSysopsTerminalAndComesBack) {
    std::string log = TempPath("shell_log");
    std::string report = TempPath("shell_report");
    std::string script = TempPath("shell.sh");
    unlink(log.c_str());
    unlink(report.c_str());
    {
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "{ tty; pwd; stty -a; [ -e /proc/self/fd/9 ] && echo has-fd-9 || echo no-fd-9;\n"
            << "  awk '{print \"pgrp\", $5, \"tpgid\", $8}' /proc/self/stat; } > " << report << "\n";
    }
    chmod(script.c_str(), 0755);
    PtyChild child = StartChild("shell", {{"HALVEX_TEST_LOG", log}, {"COMSPEC", script}}, GetParam().named_console);
    ASSERT_TRUE(WaitForOutput(child, "READY")) << child.output;
    std::size_t before_shell = child.output.size();
    Type(child, "x");
    ASSERT_TRUE(WaitForOutput(child, "BACK")) << child.output;
    Type(child, "y");
    int status = WaitForEnd(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::string during = child.output.substr(before_shell);
    EXPECT_NE(during.find(kLeaveScreen), std::string::npos) << "the alternate screen is left for the shell";
    EXPECT_LT(during.find("Type EXIT to return to the door....."), during.find(kEnterScreen, during.find(kLeaveScreen)))
        << "the door's notice stays on the shell's screen";
    EXPECT_NE(during.find(kEnterScreen), std::string::npos) << "and taken again after it";

    std::string r = ReadFile(report);
    EXPECT_NE(r.find(ttyname(child.slave)), std::string::npos) << r;
    std::set<std::string> flags;
    std::istringstream words(r);
    for (std::string w; words >> w;) flags.insert(w);
    for (const char* flag : {"icanon", "echo", "isig", "opost"})
        EXPECT_TRUE(flags.count(flag)) << "cooked mode for the shell, " << flag << ": " << r;
    EXPECT_NE(r.find("no-fd-9"), std::string::npos) << "the caller's descriptors stay with the door: " << r;
    unsigned pgrp = 0, tpgid = 0;
    ASSERT_EQ(sscanf(r.substr(r.find("pgrp")).c_str(), "pgrp %u tpgid %u", &pgrp, &tpgid), 2) << r;
    EXPECT_EQ(pgrp, tpgid) << "the shell is the terminal's foreground group";
    std::string l = ReadFile(log);
    std::string cwd = l.substr(4, l.find('\n') - 4);
    EXPECT_NE(r.find("\n" + cwd + "\n"), std::string::npos) << "starts in the DOS directory's host directory: " << r;
    EXPECT_NE(l.find("result 0"), std::string::npos) << l;
    Close(child);
    unlink(log.c_str());
    unlink(report.c_str());
    unlink(script.c_str());
}

INSTANTIATE_TEST_SUITE_P(Host, Shell,
                         testing::Values(ShellConsole{"OnTheControllingTerminal", false},
                                         ShellConsole{"OnAConsoleNamedByPath", true}),
                         test_support::ByName);

TEST(ShellProgram, ThatCannotRunIsFileNotFound) {
    std::string log = TempPath("shell_missing");
    unlink(log.c_str());
    PtyChild child = StartChild("shell", {{"HALVEX_TEST_LOG", log}, {"COMSPEC", "/nonexistent/command.com"}});
    ASSERT_TRUE(WaitForOutput(child, "READY")) << child.output;
    Type(child, "x");
    ASSERT_TRUE(WaitForOutput(child, "BACK")) << child.output;
    Type(child, "y");
    int status = WaitForEnd(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(ReadFile(log).find("result 2"), std::string::npos);
    Close(child);
    unlink(log.c_str());
}

}  // namespace
