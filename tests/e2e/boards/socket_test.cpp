// The door on a socket a board hands over (Synchronet "Socket" I/O): a
// connected loopback TCP socket inherited at some descriptor number, its
// number in DOOR32.SYS line 2, standard input /dev/null. The caller goes
// through the menus and a picture, and the board gets the socket back as it
// gave it. With `hangup` the door ends as soon as the caller leaves.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>

#include "e2e/boards/board_door.h"
#include "e2e/viewer/expected_bytes.h"

namespace {

using boards::Door;
using boards::GalleryStart;
using boards::Peer;
using boards::Pty;
using boards::ReadFile;
using boards::Scratch;
using boards::Start;
using test_support::JoinLines;

constexpr int kSocketFd = 11;  // wherever the board's socket happens to be
const std::string kSource = HALVEX_SOURCE_DIR;
const std::vector<std::string> kFiles = {"The picture"};

struct SocketCase {
    const char* label;
    const char* type;
    const char* com1;  // empty: unset
};

TEST(HandedOverSocket, TheCallerUsesTheDoorAndTheBoardGetsTheSocketBackAsItWas) {
    const SocketCase cases[] = {
        {"DOOR32.SYS alone", "DOOR32", ""},
        {"DOOR32.SYS and the guide's line", "DOOR32", "fd:11,raw,hangup"},
        {"DOOR.SYS and the guide's line", "GAP", "fd:11,raw,hangup"},
    };
    for (const SocketCase& c : cases) {
        SCOPED_TRACE(c.label);
        Scratch board;
        board.TinyGallery("\x1b[0;32mGreen\r\n");
        board.Write("node1/DOOR32.SYS", JoinLines({"2", std::to_string(kSocketFd), "38400", "Synchronet 3.22", "7",
                                                   "Dana Whitfield", "DANA", "60", "47", "1", "1"},
                                                  "\n"));
        board.Write("node1/DOOR.SYS", ReadFile(kSource + "/tests/door/session/fixtures/synchronet/DOOR.SYS"));
        int board_end = -1, caller_end = -1;
        ASSERT_TRUE(boards::LoopbackPair(board_end, caller_end));
        const int flags_before = fcntl(board_end, F_GETFL);
        Peer caller(caller_end);
        Start start = GalleryStart(board, c.type);
        start.handed = {{board_end, kSocketFd}};
        if (*c.com1) start.env["HALVEX_COM1"] = c.com1;
        Door door(start, board.Root() + "/stderr");

        using namespace expect;
        std::string expected = Sgr(15, 0) + kClear + Category({"Pictures"});
        ASSERT_TRUE(caller.Sees(expected)) << door.Stderr();
        const std::vector<std::pair<std::string, std::string>> steps = {
            {"\r", Files(kFiles)},
            {"\r", Display(Line("\x1b[0;32mGreen", 2, 0))},
            {" ", AfterDisplayKey() + Files(kFiles)},
            {"\x1b", kClear + Category({"Pictures"})},
            {"\x1b", End()},
        };
        for (const auto& [key, screen] : steps) {
            caller.Send(key);
            expected += screen;
            ASSERT_TRUE(caller.Has(expected.size())) << testing::PrintToString(caller.Bytes());
            ASSERT_EQ(caller.Bytes(), expected);
        }
        EXPECT_EQ(door.Wait(), 0);
        EXPECT_EQ(door.Stderr(), "");

        // The board carries on with the caller on the same connection.
        EXPECT_EQ(fcntl(board_end, F_GETFL), flags_before) << "the socket's flags changed";
        const std::string back = "\r\nBack at the BBS\r\n";
        ASSERT_EQ(write(board_end, back.data(), back.size()), static_cast<ssize_t>(back.size()));
        EXPECT_TRUE(caller.Sees(expected + back)) << "the door shut the connection down";
        caller.Send("m");
        pollfd p{board_end, POLLIN, 0};
        char key = 0;
        EXPECT_EQ(poll(&p, 1, 5000), 1);
        EXPECT_EQ(read(board_end, &key, 1), 1);
        EXPECT_EQ(key, 'm');
        close(board_end);
    }
}

// A board that runs socket doors waits for the door to exit. With `hangup`
// (a socket's default) the caller closing ends the door at once; with
// `nohangup` the door notices at
// its next wait for a key, so one already waiting runs on to the idle limit
// (three minutes, here in about a second and a half of the door's fast
// clock).
TEST(HandedOverSocket, HangupEndsTheDoorWhenTheCallerClosesOtherwiseTheIdleLimitDoes) {
    const std::string kExpired = "Keyboard input time has expired!";
    struct Case {
        const char* line;
        bool hangup;
    };
    for (const Case& c : {Case{"fd:11,raw", true}, Case{"fd:11,raw,hangup", true}, Case{"fd:11,raw,nohangup", false}}) {
        SCOPED_TRACE(c.line);
        const bool hangup = c.hangup;
        Scratch board;
        board.TinyGallery("x\r\n");
        board.Write("node1/DOOR.SYS", ReadFile(kSource + "/tests/door/session/fixtures/synchronet/DOOR.SYS"));
        int door_end = -1, caller_end = -1;
        ASSERT_TRUE(boards::LoopbackPair(door_end, caller_end));
        auto caller = std::make_unique<Peer>(caller_end);
        Pty console;
        Peer sysop(console.TakeMaster());
        Start start = GalleryStart(board, "GAP");
        start.handed = {{door_end, kSocketFd}};
        start.env = {{"HALVEX_COM1", c.line}, {"HALVEX_CONSOLE", console.slave_path}, {"HALVEX_TIMESCALE", "120"}};
        Door door(start, board.Root() + "/stderr");
        close(door_end);
        ASSERT_TRUE(caller->Sees(expect::Category({"Pictures"}))) << door.Stderr();
        ASSERT_TRUE(sysop.Sees("Dana Whitfield"));
        caller->Close();
        if (hangup) {
            EXPECT_EQ(door.Wait(1000), 0);
            EXPECT_EQ(sysop.Bytes().find(kExpired), std::string::npos);
        } else {
            EXPECT_TRUE(sysop.Sees(kExpired, 10000)) << "the door ended before its idle limit";
            EXPECT_EQ(door.Wait(), 0);
        }
    }
}

}  // namespace

namespace {

int NoDelay(int fd) {
    int value = -1;
    socklen_t size = sizeof value;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size) != 0) return -1;
    return value;
}

// The door batches its output itself, so Nagle's delay on the board's socket
// would only hold the end of a picture back; the board keeps its own setting
// once the door is gone, however it ended. The test reads the setting on its
// own descriptor of the socket the door holds.
TEST(HandedOverSocket, SendsWithoutNagleWhileTheDoorHoldsItAndTheBoardGetsItsSettingBack) {
    enum class End { kCallerLeaves, kBoardsSigterm, kCrash };
    struct Case {
        const char* label;
        End end;
        int exit_code;
    };
    for (const Case& c :
         {Case{"the caller leaves", End::kCallerLeaves, 0}, Case{"the board's SIGTERM", End::kBoardsSigterm, 0},
          Case{"a crash", End::kCrash, 128 + SIGSEGV}}) {
        SCOPED_TRACE(c.label);
        Scratch board;
        board.TinyGallery("x\r\n");
        board.Write("node1/DOOR.SYS", ReadFile(kSource + "/tests/door/session/fixtures/synchronet/DOOR.SYS"));
        int board_end = -1, caller_end = -1;
        ASSERT_TRUE(boards::LoopbackPair(board_end, caller_end));
        ASSERT_EQ(NoDelay(board_end), 0) << "a board's socket as the system makes it";
        Peer caller(caller_end);
        Start start = GalleryStart(board, "GAP");
        start.handed = {{board_end, kSocketFd}};
        start.env["HALVEX_COM1"] = "fd:11,raw";
        Door door(start, board.Root() + "/stderr");
        ASSERT_TRUE(caller.Sees(expect::Category({"Pictures"}))) << door.Stderr();
        EXPECT_EQ(NoDelay(board_end), 1) << "Nagle is on while the door holds the socket";
        switch (c.end) {
        case End::kCallerLeaves: caller.Send("\x1b"); break;
        case End::kBoardsSigterm: door.Signal(SIGTERM); break;
        case End::kCrash: door.Signal(SIGSEGV); break;
        }
        EXPECT_EQ(door.Wait(), c.exit_code) << door.Stderr();
        EXPECT_EQ(NoDelay(board_end), 0) << "the board's setting was not put back";
        close(board_end);
    }
}

}  // namespace
