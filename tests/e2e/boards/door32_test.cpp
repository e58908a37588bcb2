// DOOR32.SYS as today's boards write it, read by the real door: which line
// it serves the caller on (the socket named on line 2, the board's
// pseudo-terminal through HALVEX_COM1, or none: a local session), what the
// sysop's status area says, and the set-up error when no line is found.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/boards/board_door.h"
#include "e2e/viewer/expected_bytes.h"

namespace {

using boards::Door;
using boards::GalleryStart;
using boards::Peer;
using boards::Pty;
using boards::Scratch;
using boards::Start;
using test_support::JoinLines;

constexpr int kNamedFd = 5;  // the descriptor a board hands over and names on line 2
constexpr int kOtherFd = 6;  // a second socket, named only in HALVEX_COM1

enum class LineChosen { kNamedSocket, kOtherSocket, kPty, kLocal, kError };

struct Door32Case {
    const char* board;
    std::vector<std::string> lines;
    const char* line_end;
    bool live_socket;   // a connected socket at kNamedFd
    bool pty_on_stdio;  // the board's pseudo-terminal on 0/1 (cooked)
    std::string com1;   // HALVEX_COM1, empty: unset
    LineChosen chosen;
    std::string status_rate;  // on the sysop's status area
};

std::vector<std::string> Door32(const std::string& comm, const std::string& handle, const std::string& rate,
                                const std::string& bbs, const std::string& emulation = "1") {
    return {comm, handle, rate, bbs, "7", "Ravi Ananth", "RAVI", "20", "90", emulation, "1"};
}

const std::string kMenu = expect::Category({"Pictures"});
// The door's start (a clear in white on black), then the first menu.
const std::string kFirstScreen = expect::Sgr(15, 0) + expect::kClear + kMenu;

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

TEST(Door32Sys, EachBoardsFileServesTheCallerOnTheLineThatIsReallyThere) {
    const std::vector<Door32Case> cases = {
        {"Synchronet socket door: 2 and the socket", Door32("2", "5", "38400", "Synchronet BBS 3.22"), "\n", true,
         false, "", LineChosen::kNamedSocket, "(38400)"},
        {"WWIV: 0 with a live socket, rate 0", Door32("0", "5", "0", "WWIV 5.8"), "\n", true, false, "",
         LineChosen::kNamedSocket, "(38400)"},
        {"Talisman: 0 with a live socket, CR LF", Door32("0", "5", "38400", "Talisman 0.52"), "\r\n", true, false, "",
         LineChosen::kNamedSocket, "(38400)"},
        {"ENiGMA: 2 and the socket, CR LF", Door32("2", "5", "57600", "ENiGMA 0.0.14"), "\r\n", true, false, "",
         LineChosen::kNamedSocket, "(57600)"},
        {"Mystic: 2 with handle 0, its pseudo-terminal, HALVEX_COM1=stdio", Door32("2", "0", "38400", "Mystic 1.12"),
         "\n", false, true, "stdio", LineChosen::kPty, "(38400)"},
        {"Synchronet stdio door: 0 / -1, HALVEX_COM1=stdio", Door32("0", "-1", "38400", "Synchronet BBS 3.22"), "\n",
         false, true, "stdio", LineChosen::kPty, "(38400)"},
        {"HALVEX_COM1 wins over the socket on line 2", Door32("2", "5", "0", "Synchronet BBS 3.22"), "\n", true, false,
         "fd:6,raw", LineChosen::kOtherSocket, "(38400)"},
        {"HALVEX_COM1 makes comm type 0 remote", Door32("0", "-1", "19200", "Synchronet BBS 3.22"), "\n", false, false,
         "fd:6,raw", LineChosen::kOtherSocket, "(19200)"},
        {"0 / -1 and no HALVEX_COM1: a local caller", Door32("0", "-1", "0", "Synchronet BBS 3.22"), "\n", false, false,
         "", LineChosen::kLocal, "(LOCAL)"},
        {"ENiGMA before 0.0.13: 2 with -1, CR LF", Door32("2", "-1", "57600", "ENiGMA 0.0.12"), "\r\n", false, false,
         "", LineChosen::kError, ""},
        {"Mystic without HALVEX_COM1: handle 0 is a terminal, not a socket", Door32("2", "0", "38400", "Mystic 1.12"),
         "\n", false, true, "", LineChosen::kError, ""},
        {"a socket the board closed on exec", Door32("2", "9", "38400", "Synchronet BBS 3.22"), "\n", true, false, "",
         LineChosen::kError, ""},
    };
    for (const Door32Case& c : cases) {
        SCOPED_TRACE(c.board);
        Scratch board;
        board.TinyGallery("\x1b[0;32mGreen\r\n");
        board.Write("node1/door32.sys", JoinLines(c.lines, c.line_end));

        Start start = GalleryStart(board, "DOOR32");
        if (!c.com1.empty()) start.env["HALVEX_COM1"] = c.com1;

        std::unique_ptr<Peer> named, other, pty_caller;
        int door_end = -1, caller_end = -1;
        if (c.live_socket) {
            ASSERT_TRUE(boards::LoopbackPair(door_end, caller_end));
            start.handed.push_back({door_end, kNamedFd});
            named = std::make_unique<Peer>(caller_end);
        }
        int other_door = -1, other_caller = -1;
        if (c.chosen == LineChosen::kOtherSocket) {
            ASSERT_TRUE(boards::LoopbackPair(other_door, other_caller));
            start.handed.push_back({other_door, kOtherFd});
            other = std::make_unique<Peer>(other_caller);
        }
        Pty line;
        if (c.pty_on_stdio) {
            start.stdin_fd = start.stdout_fd = line.slave;
            start.controlling_tty = true;
            pty_caller = std::make_unique<Peer>(line.TakeMaster());
        }
        // The sysop watches a terminal of their own, except where the
        // set-up error should go to the board's log.
        Pty console;
        std::unique_ptr<Peer> sysop;
        if (c.chosen != LineChosen::kError) {
            start.env["HALVEX_CONSOLE"] = console.slave_path;
            sysop = std::make_unique<Peer>(console.TakeMaster());
        }

        Door door(start, board.Root() + "/stderr");
        if (door_end >= 0) close(door_end);
        if (other_door >= 0) close(other_door);

        if (c.chosen == LineChosen::kError) {
            EXPECT_EQ(door.Wait(), 0);
            std::string want = "\xE2\x96\xA0 ERROR: No line for the caller found in " + Upper(board.Node()) +
                               "/DOOR32.SYS!";  // line 2 of the configuration ends in "/"
            EXPECT_NE(door.Stderr().find(want), std::string::npos) << door.Stderr();
            if (named) {
                EXPECT_EQ(named->Size(), 0u) << "the caller on the socket got bytes";
            }
            continue;
        }

        ASSERT_TRUE(sysop->Sees("Ravi Ananth")) << door.Stderr();
        EXPECT_TRUE(sysop->Sees(c.status_rate)) << "status area: " << sysop->Bytes();
        Peer* caller = c.chosen == LineChosen::kNamedSocket   ? named.get()
                       : c.chosen == LineChosen::kOtherSocket ? other.get()
                       : c.chosen == LineChosen::kPty         ? pty_caller.get()
                                                              : nullptr;
        if (caller) {
            EXPECT_TRUE(caller->Sees(kMenu)) << caller->Bytes();
            EXPECT_EQ(caller->Bytes().substr(0, kFirstScreen.size()), kFirstScreen);
            caller->Send("\x1b");  // Esc at the categories ends the door
            EXPECT_TRUE(caller->Sees(expect::End()));
            EXPECT_EQ(door.Wait(), 0);
        } else {
            door.Signal(SIGTERM);
            EXPECT_EQ(door.Wait(), 0);
        }
        // A line the door did not choose carries nothing.
        if (named && caller != named.get()) {
            EXPECT_EQ(named->Size(), 0u);
        }
        if (pty_caller && caller != pty_caller.get()) {
            EXPECT_EQ(pty_caller->Size(), 0u);
        }
        EXPECT_EQ(door.Stderr().find("ERROR"), std::string::npos) << door.Stderr();
    }
}

// Line 6 is the caller's name and line 10 the emulation: 0 (ASCII) asks
// the caller about ANSI first, addressing them by first name.
TEST(Door32Sys, EmulationZeroAsksForAnsiByTheRealName) {
    Scratch board;
    board.TinyGallery("x\r\n");
    board.Write("node1/DOOR32.SYS", JoinLines(Door32("2", "5", "38400", "Synchronet BBS 3.22", "0"), "\n"));
    int door_end = -1, caller_end = -1;
    ASSERT_TRUE(boards::LoopbackPair(door_end, caller_end));
    Peer caller(caller_end);
    Start start = GalleryStart(board, "DOOR32");
    start.handed = {{door_end, kNamedFd}};
    Door door(start, board.Root() + "/stderr");
    close(door_end);
    EXPECT_TRUE(caller.Sees("This door requires ANSI graphics, Ravi.")) << caller.Bytes() << door.Stderr();
    caller.Send("n");
    EXPECT_EQ(door.Wait(), 0);
}

}  // namespace
