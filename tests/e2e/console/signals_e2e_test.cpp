// Every signal whose default would end a program, sent to the real door at
// the sysop's terminal (a tmux pane): the door ends as on SIGTERM, with exit
// code 0, its exit procedures run (the status rows blanked) and the
// terminal's settings (stty -g) as they were before it started. A stray
// SIGALRM is one of them: the door's own watchdog is not set off by it.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "support/by_name.h"
#include "support/scratch_dir.h"
#include "support/tmux_door.h"
#include "support/wait.h"

namespace {

using test_support::TmuxDoor;

struct SignalRow {
    const char* name;
    int signal_number;
};

class DeadlySignal : public testing::TestWithParam<SignalRow> {};

TEST_P(DeadlySignal, EndsTheDoorAsSigtermDoes) {
    if (!test_support::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    const test_support::ScratchDir dir("halvex-e2e-signals");
    const std::string before = dir.Path("stty.before"), after = dir.Path("stty.after");
    // The linux terminal has no alternate screen: the door's last screen
    // stays in the pane, so its blanked status rows can be read.
    TmuxDoor door({.before = "stty -g >" + before, .term = "linux", .after = "stty -g >" + after});
    ASSERT_TRUE(door.Started());
    ASSERT_TRUE(door.WaitForRow(25, "Time Left")) << door.Screen() << door.Stderr();
    const int pid = door.DoorPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, GetParam().signal_number), 0);
    EXPECT_EQ(door.WaitForExit(), 0) << door.Screen() << door.Stderr();
    ASSERT_TRUE(test_support::WaitFor([&] { return !dir.Read("stty.after").empty(); }));
    EXPECT_EQ(dir.Read("stty.after"), dir.Read("stty.before"));
    EXPECT_EQ(door.Row(24), "") << door.Screen();
    EXPECT_EQ(door.Row(25), "") << door.Screen();
}

INSTANTIATE_TEST_SUITE_P(Door, DeadlySignal,
                         testing::Values(SignalRow{"sigterm", SIGTERM}, SignalRow{"sigusr1", SIGUSR1},
                                         SignalRow{"sigusr2", SIGUSR2}, SignalRow{"sigxcpu", SIGXCPU},
                                         SignalRow{"sigxfsz", SIGXFSZ}, SignalRow{"sigvtalrm", SIGVTALRM},
                                         SignalRow{"sigprof", SIGPROF}, SignalRow{"sigio", SIGIO},
                                         SignalRow{"sigpwr", SIGPWR}, SignalRow{"stray_sigalrm", SIGALRM},
                                         SignalRow{"realtime", SIGRTMIN + 3}),
                         test_support::ByName);

}  // namespace
