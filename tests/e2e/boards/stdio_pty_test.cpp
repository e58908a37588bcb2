// The door as a board's child on a pseudo-terminal (Synchronet "Standard"
// I/O, ENiGMA's stdio, Mystic): the pseudo-terminal on 0/1 as the kernel
// makes it (cooked), the door's controlling terminal, HALVEX_COM1=stdio and
// the drop file the board writes. The door makes it raw, gets every byte the
// caller types as it is, ends at once on a hang-up and gives the terminal
// back as it found it.
#include <gtest/gtest.h>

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

const std::string kSource = HALVEX_SOURCE_DIR;
const std::string kFirstScreen = expect::Sgr(15, 0) + expect::kClear + expect::Category({"Pictures"});
const std::string kChatEntered = "Chat mode entered..........";

// A board with the tiny gallery and Synchronet's DOOR.SYS (LF line ends).
void SynchronetNode(const Scratch& board) {
    board.TinyGallery("\x1b[0;32mGreen\r\n");
    board.Write("node1/DOOR.SYS", ReadFile(kSource + "/tests/door/session/fixtures/synchronet/DOOR.SYS"));
}

// The door on the pseudo-terminal, as the guide's stdio wrapper starts it.
struct StdioDoor {
    Scratch board;
    Pty line;
    Pty console;
    std::unique_ptr<Peer> caller;
    std::unique_ptr<Peer> sysop;
    std::unique_ptr<Door> door;

    explicit StdioDoor(const std::string& com1, bool sysop_terminal = false,
                       std::map<std::string, std::string> env = {}, bool controlling_tty = true,
                       bool board_made_it_raw = false) {
        SynchronetNode(board);
        if (board_made_it_raw) {  // Talisman hands its doors a raw pseudo-terminal
            termios raw = line.at_start;
            cfmakeraw(&raw);
            tcsetattr(line.slave, TCSANOW, &raw);
            line.at_start = line.Now();
        }
        Start start = GalleryStart(board, "GAP");
        start.stdin_fd = start.stdout_fd = line.slave;
        start.controlling_tty = controlling_tty;
        start.env = std::move(env);
        start.env["HALVEX_COM1"] = com1;
        if (sysop_terminal) {
            start.env["HALVEX_CONSOLE"] = console.slave_path;
            sysop = std::make_unique<Peer>(console.TakeMaster());
        }
        caller = std::make_unique<Peer>(line.TakeMaster());
        door = std::make_unique<Door>(start, board.Root() + "/stderr");
    }
};

TEST(StdioOnAPseudoTerminal, RawWhileTheDoorRunsAndGivenBackCookedAtItsEnd) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> env;
        bool board_made_it_raw = false;
    };
    // The guide's wrapper says HALVEX_CONSOLE=none; a sysop who leaves it
    // out must not get the sysop's screen drawn on the caller's terminal.
    // A terminal that was raw already is given back raw.
    for (const Case& c : {Case{"console none", {{"HALVEX_CONSOLE", "none"}}},
                          Case{"console left at auto", {{"HALVEX_CONSOLE", "<unset>"}}},
                          Case{"raw already", {{"HALVEX_CONSOLE", "none"}}, true}}) {
        SCOPED_TRACE(c.label);
        StdioDoor d("stdio,hangup", false, c.env, true, c.board_made_it_raw);
        ASSERT_TRUE(d.caller->Sees(kFirstScreen)) << testing::PrintToString(d.caller->Bytes()) << d.door->Stderr();
        // Exactly the door's bytes: no LF turned into CR LF on the way out,
        // no sysop screen (alternate screen, status area) mixed in.
        EXPECT_EQ(d.caller->Bytes(), kFirstScreen);

        termios now = d.line.Now();
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(now.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
        EXPECT_EQ(now.c_oflag & OPOST, 0u);
        EXPECT_EQ(now.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

        // The board passes the caller's new window size on (SIGWINCH for
        // the door): nothing for the caller, no key.
        winsize ws{};
        ws.ws_row = 30;
        ws.ws_col = 100;
        ioctl(d.caller->fd(), TIOCSWINSZ, &ws);
        d.caller->Send("\x1b");  // Esc at the categories: the door ends
        EXPECT_TRUE(d.caller->Sees(expect::End()));
        EXPECT_EQ(d.caller->Bytes(), kFirstScreen + expect::End());
        EXPECT_EQ(d.door->Wait(), 0);
        EXPECT_TRUE(d.line.Restored());
        EXPECT_EQ(d.door->Stderr(), "");
    }
}

TEST(StdioOnAPseudoTerminal, AHangUpEndsTheDoorAtOnceWithExitZero) {
    enum class How { kSighup, kMasterClosed, kSigterm };
    struct Case {
        const char* label;
        How how;
        const char* com1;
        bool controlling_tty = true;
    };
    // The board's SIGHUP, the pseudo-terminal's other side going away (the
    // kernel's SIGHUP and EIO) with and without `hangup`, and SIGTERM. A
    // board that does not make the pseudo-terminal the door's controlling
    // terminal sends no SIGHUP: then `hangup` ends the door on the EIO.
    for (const Case& c :
         {Case{"SIGHUP", How::kSighup, "stdio"}, Case{"SIGHUP, hangup", How::kSighup, "stdio,hangup"},
          Case{"master closed", How::kMasterClosed, "stdio"},
          Case{"master closed, hangup", How::kMasterClosed, "stdio,hangup"},
          Case{"master closed, no controlling terminal, hangup", How::kMasterClosed, "stdio,hangup", false},
          Case{"SIGTERM", How::kSigterm, "stdio"}}) {
        SCOPED_TRACE(c.label);
        StdioDoor d(c.com1, false, {}, c.controlling_tty);
        ASSERT_TRUE(d.caller->Sees(kFirstScreen)) << d.door->Stderr();
        switch (c.how) {
        case How::kSighup: d.door->Signal(SIGHUP); break;
        case How::kMasterClosed: d.caller->Close(); break;
        case How::kSigterm: d.door->Signal(SIGTERM); break;
        }
        EXPECT_EQ(d.door->Wait(1000), 0);
        if (c.how != How::kMasterClosed) {
            EXPECT_TRUE(d.line.Restored());
        }
    }
}

// The caller's bytes reach the door one for one: in a chat the door shows
// each on both screens, so what it echoes to the caller is what it read.
// Enter starts a new line; XON and XOFF are the door's own flow control
// (XOFF holds its output until the next byte) and come back as nothing;
// every other byte comes back after the caller's chat colour. A cooked
// terminal would turn CR into LF, swallow ^S/^Q,
// raise signals for ^C/^Z/^\, hold bytes until a line end, erase on DEL,
// and echo everything a second time.
std::string ChatEcho(uint8_t b) {
    const std::string colour = expect::Sgr(11, 0);
    if (b == '\r') return colour + expect::Line("", 11, 0) + expect::Line("", 11, 0);
    if (b == 0x11 || b == 0x13) return "";
    return colour + std::string(1, static_cast<char>(b));
}

TEST(StdioOnAPseudoTerminal, EveryByteTheCallerTypesArrivesAsItIs) {
    StdioDoor d("stdio,hangup", /*sysop_terminal=*/true);
    ASSERT_TRUE(d.caller->Sees(kFirstScreen)) << d.door->Stderr();
    ASSERT_TRUE(d.sysop->Sees("Dana Whitfield"));
    d.sysop->Send(boards::kF10);
    ASSERT_TRUE(d.caller->Sees(kChatEntered + expect::Line("", 13, 0) + expect::Line("", 13, 0)));

    std::string expected = d.caller->Bytes();
    for (int b = 0; b < 256; ++b) {
        // A line end now and then keeps the chat's word wrap out of the way.
        std::vector<uint8_t> keys = {static_cast<uint8_t>(b)};
        if (b % 16 == 15) keys.push_back('\r');
        for (uint8_t k : keys) {
            d.caller->Send(std::string(1, static_cast<char>(k)));
            expected += ChatEcho(k);
            ASSERT_TRUE(d.caller->Has(expected.size(), 3000)) << "no echo for byte " << int(k);
            ASSERT_EQ(testing::PrintToString(d.caller->Bytes().substr(expected.size() - ChatEcho(k).size())),
                      testing::PrintToString(ChatEcho(k)))
                << "byte " << int(k);
        }
    }
    EXPECT_EQ(d.caller->Bytes(), expected);
    EXPECT_TRUE(d.door->Running()) << "a control byte ended the door";
    d.sysop->Send(boards::kF9);
    EXPECT_EQ(d.door->Wait(), 0);
    EXPECT_TRUE(d.line.Restored());
}

}  // namespace

// A caller who stops reading in the middle of a long picture and then hangs
// up: the door, held up writing to a full pseudo-terminal, still ends at
// once, with and without the SIGHUP of a controlling terminal.
TEST(StdioOnAPseudoTerminal, AHangUpWhileTheDoorIsHeldUpWritingEndsItAtOnce) {
    for (bool controlling_tty : {true, false}) {
        SCOPED_TRACE(controlling_tty ? "controlling terminal" : "no controlling terminal");
        Scratch board;
        board.Write("node1/DOOR.SYS", ReadFile(kSource + "/tests/door/session/fixtures/synchronet/DOOR.SYS"));
        std::string picture;
        for (int i = 0; i < 4000; ++i)
            picture += "\x1b[1;3" + std::to_string(i % 8) + "m" + std::string(70, '\xDB') + "\r\n";
        board.TinyGallery(picture);
        Pty line;
        Start start = GalleryStart(board, "GAP");
        start.stdin_fd = start.stdout_fd = line.slave;
        start.controlling_tty = controlling_tty;
        start.env = {{"HALVEX_COM1", "stdio,hangup"}};
        Door door(start, board.Root() + "/stderr");
        // The first screen is read (the keys typed before the door makes the
        // terminal raw would be a cooked terminal's); then Enter twice: the
        // picture starts, and nobody reads it.
        std::string seen;
        const uint64_t first_deadline = test_support::NowMs() + 5000;
        while (seen.find(kFirstScreen) == std::string::npos && test_support::NowMs() < first_deadline) {
            pollfd p{line.master, POLLIN, 0};
            char buf[4096];
            if (poll(&p, 1, 50) == 1) {
                ssize_t n = read(line.master, buf, sizeof buf);
                if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
            }
        }
        ASSERT_NE(seen.find(kFirstScreen), std::string::npos) << door.Stderr();
        ASSERT_EQ(write(line.master, "\r", 1), 1);
        ASSERT_EQ(write(line.master, "\r", 1), 1);
        int waiting = 0, last = -1;
        const uint64_t deadline = test_support::NowMs() + 5000;
        while (test_support::NowMs() < deadline) {  // until the terminal's buffer is full and stays so
            ioctl(line.master, FIONREAD, &waiting);
            if (waiting >= 2048 && waiting == last) break;
            last = waiting;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_GE(waiting, 2048) << door.Stderr();
        ASSERT_TRUE(door.Running());
        close(line.master);
        line.master = -1;
        EXPECT_EQ(door.Wait(1000), 0);
    }
}
