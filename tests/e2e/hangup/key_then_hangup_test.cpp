// A caller who presses a key and hangs up at once, on every kind of line,
// with `nohangup` (the end is noticed as a lost carrier at the next wait for
// a key): the door ends at that next wait, with exit code 0, not at the idle
// limit three minutes on.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "e2e/viewer/door_process.h"
#include "support/by_name.h"
#include "support/door_launch.h"
#include "support/loopback.h"
#include "support/pty.h"
#include "support/wait.h"

namespace {

using e2e::Board;
using test_support::NowMs;

enum class Kind { kTcp, kFdSocket, kStdioSocketPair, kPtyDevice };

struct Row {
    const char* name;
    Kind kind;
};

void Gallery(const Board& b) {
    b.WriteLines("CATEGORY.DAT", {"PICS.LST,Pictures,0"});
    b.WriteLines("pics.lst", {"ART\\TUNE.ANS,A short tune,0", "ART\\BOX.ANS,A box,0"});
    // A quarter note at tempo 120: the door plays it locally for half a
    // second before its closing prompt.
    b.Write("art/tune.ans", "Tune\r\n\x1b[MT120L4C\x0e\r\n");
    b.Write("art/box.ans", "\xC9\xCD\xBB\r\n\xC8\xCD\xBC\r\n");
    b.WriteDoorSys(10, /*ansi=*/true);
}

// The caller's end of the line, connected to the door.
struct Caller {
    int fd = -1;
    std::string got;
    ~Caller() { Close(); }
    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    bool ReadThrough(const std::string& text, uint64_t timeout_ms = 10000) {
        const uint64_t deadline = NowMs() + timeout_ms;
        while (got.find(text) == std::string::npos) {
            if (NowMs() >= deadline) return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) return false;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    void Send(const std::string& bytes) {
        if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE() << "send";
    }
};

class KeyThenHangup : public testing::TestWithParam<Row> {};

TEST_P(KeyThenHangup, EndsTheDoorAtTheNextWaitForAKey) {
    Board board;
    Gallery(board);
    test_support::DoorLaunch launch;
    launch.cwd = board.Gallery();
    launch.args = {"door.cfg"};
    launch.env["HALVEX_NUMLOCK"] = "on";  // the tune is played, so it takes its time
    Caller caller;
    int door_end = -1, listener = -1;
    std::unique_ptr<test_support::Pty> pty;
    switch (GetParam().kind) {
    case Kind::kTcp: {
        int port = 0;
        listener = test_support::LoopbackListener(port, /*close_on_exec=*/true);
        ASSERT_GE(listener, 0);
        launch.env["HALVEX_COM1"] = "tcp:127.0.0.1:" + std::to_string(port) + ",raw,nohangup";
        break;
    }
    case Kind::kFdSocket:
        ASSERT_TRUE(test_support::LoopbackPair(door_end, caller.fd, /*close_on_exec=*/true));
        launch.handed = {{door_end, 3}};
        launch.env["HALVEX_COM1"] = "fd:3,raw,nohangup";
        break;
    case Kind::kStdioSocketPair: {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        door_end = sv[0];
        caller.fd = sv[1];
        launch.stdin_fd = launch.stdout_fd = door_end;
        launch.env["HALVEX_COM1"] = "stdio,nohangup";
        break;
    }
    case Kind::kPtyDevice:
        pty = std::make_unique<test_support::Pty>();
        caller.fd = pty->master;
        pty->master = -1;
        launch.env["HALVEX_COM1"] = pty->slave_path + ",nohangup";
        break;
    }
    test_support::DoorProcess door(launch, board.Root() + "/stderr");
    if (door_end >= 0) close(door_end);
    if (listener >= 0) {
        pollfd p{listener, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1) << "the door never dialled";
        caller.fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener);
    }
    ASSERT_TRUE(caller.ReadThrough("Pictures")) << door.Stderr();
    caller.Send("\r");
    ASSERT_TRUE(caller.ReadThrough("A box")) << door.Stderr();
    if (GetParam().kind == Kind::kPtyDevice) {
        // A terminal that hangs up throws away what the door has not read
        // yet, so the key goes first: it picks the tune, and the caller
        // hangs up while it plays, before the closing prompt's wait.
        caller.Send("\r");
        ASSERT_TRUE(caller.ReadThrough("Tune")) << door.Stderr();
        caller.Close();
    } else {
        // The key and the hang-up reach the host together, before the door
        // looks again: the door is held still meanwhile, as a busy machine
        // would leave it. The key moves the selection, and the menu's next
        // wait follows at once.
        door.Signal(SIGSTOP);
        caller.Send("2");
        caller.Close();
        door.Signal(SIGCONT);
    }
    const uint64_t closed_at = NowMs();
    EXPECT_EQ(door.Wait(10000), 0) << door.Stderr();
    EXPECT_LT(NowMs() - closed_at, 1000u) << "the hang-up was noticed late";
}

INSTANTIATE_TEST_SUITE_P(Lines, KeyThenHangup,
                         testing::Values(Row{"tcp", Kind::kTcp}, Row{"fd_socket", Kind::kFdSocket},
                                         Row{"stdio_socketpair", Kind::kStdioSocketPair},
                                         Row{"pty_device", Kind::kPtyDevice}),
                         test_support::ByName);

}  // namespace
