// A door whose line listens for its caller, at the sysop's terminal (a tmux
// pane): while nobody has called, the sysop sees where it waits, with the
// port the system gave, and the keys that end any wait end this one too.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "support/tmux_door.h"
#include "support/by_name.h"

namespace {

using test_support::WaitFor;

// The example gallery with a DOOR.SYS for a remote caller on COM1, and the
// door started on it in tmux listening on a port the system picks.
class ListeningDoor : public test_support::TmuxDoor {
public:
    ListeningDoor() : TmuxDoor({.line = "listen:127.0.0.1:0,raw"}) {}
    // The port the pane says the door waits on; 0 until it says so.
    int ShownPort() const {
        std::smatch found;
        const std::string pane = Pane();
        static const std::regex kWaiting("Waiting for a caller on 127\\.0\\.0\\.1:([0-9]+)");
        return std::regex_search(pane, found, kWaiting) ? std::stoi(found[1]) : 0;
    }
    // Started and showing where it waits: the port it shows.
    testing::AssertionResult Waits(int& port) const {
        if (!Started()) return testing::AssertionFailure() << "tmux did not start the door";
        if (!WaitFor([&] { return (port = ShownPort()) != 0; })) return testing::AssertionFailure() << Pane();
        return testing::AssertionSuccess();
    }
};

struct KeyEnd {
    const char* name;
    const char* key;  // tmux key name
    int exit_code;
};

class WaitingForACaller : public testing::TestWithParam<KeyEnd> {};

TEST_P(WaitingForACaller, ShowsTheRealPortAndEndsOnTheSysopsKey) {
    if (!test_support::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    ListeningDoor door;
    int port = 0;
    ASSERT_TRUE(door.Waits(port));
    door.Press(GetParam().key);
    EXPECT_EQ(door.WaitForExit(), GetParam().exit_code) << door.Pane();
}

INSTANTIATE_TEST_SUITE_P(E2e, WaitingForACaller,
                         testing::Values(KeyEnd{"F9EndsTheDoor", "F9", 0}, KeyEnd{"CtrlCIsCtrlBreak", "C-c", 255}),
                         test_support::ByName);

TEST(WaitingForACaller, TheCallerReachesTheDoorOnTheShownPort) {
    if (!test_support::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    ListeningDoor door;
    int port = 0;
    ASSERT_TRUE(door.Waits(port));
    int caller = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_TRUE(door.WaitForScreen("Main Category Menu")) << door.Pane();
    door.Press("F9");
    EXPECT_EQ(door.WaitForExit(), 0);
    close(caller);
}

}  // namespace
