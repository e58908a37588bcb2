// The caller's line while the sysop is in the shell, with the real binary at
// a real terminal and a shell that keeps running until the test lets it go:
// the caller is told at once, the door keeps reading and answering the line,
// and a caller who hangs up on a `hangup` line ends the door only after the
// shell has returned, never the shell itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "support/tmux_door.h"

namespace {

using ConsoleDoor = test_support::TmuxDoor;
using test_support::WaitFor;

// A command interpreter that notes it runs, waits until it is let go, and
// notes that it got to its end (a shell ended by a signal never does).
class HeldShell {
public:
    HeldShell() {
        dir_.Write("shell.sh",
                   "#!/bin/sh\n"
                   "echo > " +
                       dir_.Path("running") +
                       "\n"
                       "while [ ! -e " +
                       dir_.Path("release") +
                       " ]; do sleep 0.02; done\n"
                       "echo > " +
                       dir_.Path("done") + "\n");
        chmod(Script().c_str(), 0755);
    }
    // Whatever the test found, the shell is let go, so the door can end.
    ~HeldShell() { Release(); }
    std::string Script() const { return dir_.Path("shell.sh"); }
    bool Runs() const {
        return WaitFor([&] { return dir_.Exists("running"); });
    }
    void Release() const { dir_.Write("release", "go\n"); }
    bool Finished() const {
        return WaitFor([&] { return dir_.Exists("done"); });
    }

private:
    test_support::ScratchDir dir_{"halvex-e2e-held-shell"};
};

// Bytes the caller sent that the door has not read from its socket yet:
// the receive queue of the connection whose far end is the caller's port.
long UnreadByTheDoor(int caller_port) {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            fields >> slot >> local >> remote >> state >> queues;
            if (std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16) != static_cast<unsigned>(caller_port))
                continue;
            return std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
        }
    }
    return -1;
}

bool WaitsInTheMenu(ConsoleDoor& door) {
    return door.WaitForScreen("Main Category Menu") && door.WaitForScreen("Time Left");
}

// The door on a caller's line with these options, its COMSPEC the held shell.
class DoorWithAHeldShell : public testing::Test {
protected:
    void SetUp() override {
        if (!test_support::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    }
    void Start(const std::string& line_options) {
        door_ = std::make_unique<ConsoleDoor>(
            test_support::TmuxDoorOptions{.env = {{"COMSPEC", shell_.Script()}}, .line_options = line_options});
        ASSERT_TRUE(door_->Started());
        ASSERT_TRUE(WaitsInTheMenu(*door_)) << door_->Screen() << door_->Stderr();
    }
    // The sysop goes into the shell, which keeps running.
    void EnterTheShell() {
        door_->Press("M-d");
        ASSERT_TRUE(shell_.Runs()) << door_->Screen();
    }
    HeldShell shell_;
    std::unique_ptr<ConsoleDoor> door_;
};

TEST_F(DoorWithAHeldShell, TheCallerIsToldAtOnceAndTheLineIsServedUntilTheShellReturns) {
    ASSERT_NO_FATAL_FAILURE(Start("telnet"));
    ASSERT_NO_FATAL_FAILURE(EnterTheShell());

    EXPECT_TRUE(door_->CallerReceivedText("Your sysop has dropped to DOS.....")) << "still held back";
    // The caller asks for an option the door refuses, and types a key.
    door_->caller().Send("\xFF\xFD\x18x");
    EXPECT_TRUE(door_->CallerReceivedText("\xFF\xFC\x18")) << "no telnet answer while the shell runs";
    EXPECT_TRUE(WaitFor([&] { return UnreadByTheDoor(door_->caller().port()) == 0; }))
        << "the caller's key still waits in the socket";

    shell_.Release();
    EXPECT_TRUE(shell_.Finished());
    ASSERT_TRUE(WaitsInTheMenu(*door_)) << door_->Screen();
    door_->Press("F9");
    EXPECT_EQ(door_->WaitForExit(), 0) << door_->Stderr();
}

TEST_F(DoorWithAHeldShell, ACallerWhoHangsUpOnAHangupLineEndsTheDoorOnlyOnceTheShellReturns) {
    ASSERT_NO_FATAL_FAILURE(Start("raw,hangup"));
    ASSERT_NO_FATAL_FAILURE(EnterTheShell());

    // Once the door has read what the caller sent last, its next look at the
    // line finds the hang-up.
    door_->caller().Send("abc");
    ASSERT_TRUE(WaitFor([&] { return UnreadByTheDoor(door_->caller().port()) == 0; }));
    door_->caller().HangUp();
    EXPECT_EQ(door_->WaitForExit(1500), -1) << "the door ended while the sysop was in the shell";

    shell_.Release();
    EXPECT_TRUE(shell_.Finished()) << "the shell was ended";
    EXPECT_EQ(door_->WaitForExit(), 0) << door_->Stderr();
}

}  // namespace
