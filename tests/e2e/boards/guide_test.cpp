// The sysop's guide (docs/sysop-guide.md), tried as a new sysop would: each
// wrapper script is taken from the guide as written, with only the gallery
// directory (and the serial device) pointed at a scratch board, and run the
// way its board runs it. The caller must get the door's first screen on the
// line the guide promises, and the door must end as the guide says.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "e2e/boards/board_door.h"
#include "e2e/viewer/expected_bytes.h"

namespace {

using boards::Door;
using boards::Peer;
using boards::Pty;
using boards::ReadFile;
using boards::Scratch;
using boards::Start;
using boards::WithoutTelnet;
using test_support::JoinLines;

const std::string kSource = HALVEX_SOURCE_DIR;
const std::string kFirstScreen = expect::Sgr(15, 0) + expect::kClear + expect::Category({"Pictures"});
// A socket wrapper's line has `detect`: a caller that does not answer gets
// the questions, a second later a clear screen, then the first screen.
const std::string kQuestions = "\r\xC3\xA9\x1b[6n\x1b[5;10H\x1b[2J\x1b[6n";
const std::string kAfterSilence = kQuestions + "\x1b[2J\x1b[H" + kFirstScreen;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The indented code blocks of the guide that are shell scripts, dedented.
std::vector<std::string> GuideScripts() {
    std::istringstream guide(ReadFile(kSource + "/docs/sysop-guide.md"));
    std::vector<std::string> scripts;
    std::string line;
    std::string* current = nullptr;
    std::size_t indent = 0;
    while (std::getline(guide, line)) {
        std::size_t first = line.find_first_not_of(' ');
        if (current) {
            if (first == std::string::npos) {
                *current += "\n";
                continue;
            }
            if (first >= indent) {
                *current += line.substr(indent) + "\n";
                continue;
            }
            current = nullptr;
        }
        if (first != std::string::npos && line.compare(first, std::string::npos, "#!/bin/sh") == 0) {
            indent = first;
            scripts.push_back("#!/bin/sh\n");
            current = &scripts.back();
        }
    }
    return scripts;
}

// The guide's script that mentions `marker`, with the gallery moved to the
// scratch board and the door's path set at its top to the one built here,
// written as an executable file.
std::string Wrapper(const Scratch& board, const std::string& marker,
                    const std::vector<std::pair<std::string, std::string>>& also = {}) {
    for (const std::string& script : GuideScripts()) {
        if (script.find(marker) == std::string::npos) continue;
        std::string text = Replace(script, "/opt/halvex/gallery", board.Gallery());
        text = Replace(text, "DOOR=/usr/local/bin/halvex-viewer", std::string("DOOR=") + HALVEX_VIEWER_BIN);
        for (const auto& [from, to] : also) text = Replace(text, from, to);
        const std::string path = board.Root() + "/wrapper.sh";
        board.Write("wrapper.sh", text);
        chmod(path.c_str(), 0755);
        return path;
    }
    return "";
}

// The board's environment: a PATH of the system's own, without the door's
// directory (a wrapper names the door by its path), the console left to the
// door's own choice, no sound on a test machine.
Start BoardStart(const std::string& wrapper, std::vector<std::string> args) {
    Start start;
    start.program = wrapper;
    start.args = std::move(args);
    start.env = {{"PATH", "/usr/bin:/bin"}, {"HALVEX_CONSOLE", "<unset>"}};
    return start;
}

// The same with the door's directory on the PATH, as a sysop's shell has it
// after installing.
Start ShellStart(const std::string& script) {
    Start start = BoardStart(script, {});
    const std::string bin = std::string(HALVEX_VIEWER_BIN);
    start.env["PATH"] = bin.substr(0, bin.rfind('/')) + ":/usr/bin:/bin";
    return start;
}

std::string Door32(const std::string& comm, const std::string& handle) {
    return JoinLines({comm, handle, "38400", "Synchronet 3.22", "7", "Dana Whitfield", "DANA", "60", "47", "1", "1"},
                     "\n");
}

TEST(SysopGuide, HasAWrapperForEveryWayOfStarting) {
    for (const char* marker :
         {"halvex-stdio.sh", "halvex-socket.sh", "halvex-telnet.sh", "halvex-connect.sh", "/dev/ttyUSB0"}) {
        Scratch board;
        EXPECT_NE(Wrapper(board, marker), "") << marker;
    }
}

// The guide's set-ups show today's art whole and page by page; the
// program's own defaults stay classic and off.
TEST(SysopGuide, EveryWrapperShowsPicturesWholeAndPaged) {
    const std::vector<std::string> scripts = GuideScripts();
    ASSERT_FALSE(scripts.empty());
    for (const std::string& script : scripts) {
        EXPECT_NE(script.find("HALVEX_PICTURES=whole"), std::string::npos) << script;
        EXPECT_NE(script.find("HALVEX_PAGING=on"), std::string::npos) << script;
    }
}

// A board's PATH need not hold the door's directory: every wrapper names the
// door once, before anything else it does, and runs it by that name.
TEST(SysopGuide, EveryWrapperNamesTheDoorByAPathSetAtItsTop) {
    const std::vector<std::string> scripts = GuideScripts();
    ASSERT_FALSE(scripts.empty());
    for (const std::string& script : scripts) {
        SCOPED_TRACE(script);
        std::istringstream lines(script);
        std::string line, first_command;
        while (std::getline(lines, line))
            if (!line.empty() && line[0] != '#') {
                first_command = line;
                break;
            }
        EXPECT_EQ(first_command, "DOOR=/usr/local/bin/halvex-viewer");
        EXPECT_NE(script.find("exec \"$DOOR\""), std::string::npos);
        EXPECT_EQ(script.find(" halvex-viewer "), std::string::npos) << "the door called by its bare name";
    }
}

// 1. stdio on a pseudo-terminal, with DOOR32.SYS (0 / -1) and, with the
// guide's one-word change, DOOR.SYS.
TEST(SysopGuide, StdioWrapperOnTheBoardsPseudoTerminal) {
    for (const std::string type : {"DOOR32", "GAP"}) {
        SCOPED_TRACE(type);
        Scratch board;
        board.TinyGallery("x\r\n");
        board.Write("node1/DOOR32.SYS", Door32("0", "-1"));
        board.Write("node1/DOOR.SYS", ReadFile(kSource + "/tests/door/session/fixtures/synchronet/DOOR.SYS"));
        std::string wrapper = Wrapper(board, "halvex-stdio.sh", {{"printf 'DOOR32", "printf '" + type}});
        ASSERT_NE(wrapper, "");
        Pty line;
        Start start = BoardStart(wrapper, {board.Node()});
        start.stdin_fd = start.stdout_fd = line.slave;
        start.controlling_tty = true;
        Peer caller(line.TakeMaster());
        Door door(start, board.Root() + "/stderr");
        ASSERT_TRUE(caller.Sees(kFirstScreen)) << testing::PrintToString(caller.Bytes()) << door.Stderr();
        EXPECT_EQ(caller.Bytes(), kFirstScreen);
        caller.Send("\x1b");
        EXPECT_EQ(door.Wait(), 0);
        EXPECT_TRUE(line.Restored());
    }
}

// 2. a handed-over socket: the board passes %H as the second word.
TEST(SysopGuide, SocketWrapperWithTheBoardsSocket) {
    for (const std::string type : {"DOOR32", "GAP"}) {
        SCOPED_TRACE(type);
        Scratch board;
        board.TinyGallery("x\r\n");
        board.Write("node1/DOOR32.SYS", Door32("2", "9"));
        board.Write("node1/DOOR.SYS", ReadFile(kSource + "/tests/door/session/fixtures/synchronet/DOOR.SYS"));
        std::string wrapper = Wrapper(board, "halvex-socket.sh", {{"printf 'DOOR32", "printf '" + type}});
        ASSERT_NE(wrapper, "");
        int door_end = -1, caller_end = -1;
        ASSERT_TRUE(boards::LoopbackPair(door_end, caller_end));
        auto caller = std::make_unique<Peer>(caller_end);
        Start start = BoardStart(wrapper, {board.Node(), "9"});
        start.handed = {{door_end, 9}};
        Door door(start, board.Root() + "/stderr");
        close(door_end);
        ASSERT_TRUE(caller->Sees(kAfterSilence)) << door.Stderr();
        caller->Close();  // hangup: the node is free at once
        EXPECT_EQ(door.Wait(1000), 0);
    }
}

// 3. the caller's raw telnet socket (WWIV, CHAIN.TXT).
TEST(SysopGuide, TelnetWrapperWithTheCallersOwnSocket) {
    Scratch board;
    board.TinyGallery("x\r\n");
    board.Write("node1/CHAIN.TXT", ReadFile(kSource + "/tests/door/session/fixtures/wwiv/chain.txt"));
    std::string wrapper = Wrapper(board, "halvex-telnet.sh");
    ASSERT_NE(wrapper, "");
    int door_end = -1, caller_end = -1;
    ASSERT_TRUE(boards::LoopbackPair(door_end, caller_end));
    auto caller = std::make_unique<Peer>(caller_end);
    Start start = BoardStart(wrapper, {board.Node(), "5"});
    start.handed = {{door_end, 5}};
    Door door(start, board.Root() + "/stderr");
    close(door_end);
    ASSERT_TRUE(caller->Until([](const std::string& s) { return WithoutTelnet(s) == kAfterSilence; }))
        << testing::PrintToString(caller->Bytes()) << door.Stderr();
    EXPECT_EQ(caller->Bytes()[0], '\xFF') << "the door negotiates first";
    caller->Close();
    EXPECT_EQ(door.Wait(1000), 0);
}

// A port nobody listens on just now.
int FreePort(int& listener) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    return ntohs(addr.sin_port);
}

int AcceptWithin(int listener, int timeout_ms) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// 4a. the door connects to the board (ENiGMA's socket doors).
TEST(SysopGuide, ConnectWrapperDialsTheBoardsPort) {
    Scratch board;
    board.TinyGallery("x\r\n");
    board.Write("node1/DOOR.SYS", ReadFile(kSource + "/tests/door/session/fixtures/enigma/DOOR.SYS"));
    std::string wrapper = Wrapper(board, "halvex-connect.sh");
    ASSERT_NE(wrapper, "");
    int listener = -1;
    const int port = FreePort(listener);
    ASSERT_GT(port, 0);
    Door door(BoardStart(wrapper, {board.Node(), std::to_string(port)}), board.Root() + "/stderr");
    int caller_end = AcceptWithin(listener, 5000);
    close(listener);
    ASSERT_GE(caller_end, 0) << door.Stderr();
    auto caller = std::make_unique<Peer>(caller_end);
    ASSERT_TRUE(caller->Sees("Main Category Menu")) << testing::PrintToString(caller->Bytes()) << door.Stderr();
    caller->Close();
    EXPECT_EQ(door.Wait(1000), 0);
}

// 4b. the door listens for one telnet caller, started from the sample
// gallery exactly as the guide shows (on a free port rather than 2323).
TEST(SysopGuide, ListeningExampleFromTheSampleGallery) {
    std::string listen_line, cd_line;
    std::istringstream guide(ReadFile(kSource + "/docs/sysop-guide.md"));
    std::string line, previous;
    while (std::getline(guide, line)) {
        if (line.find("HALVEX_COM1=listen:127.0.0.1:2323") != std::string::npos &&
            line.find(" halvex-viewer") != std::string::npos && listen_line.empty()) {
            listen_line = line.substr(line.find_first_not_of(' '));
            cd_line = previous.substr(previous.find_first_not_of(' '));
        }
        previous = line;
    }
    ASSERT_NE(listen_line, "");
    ASSERT_EQ(cd_line.rfind("cd ", 0), 0u) << cd_line;
    int probe = -1;
    const int port = FreePort(probe);
    close(probe);
    Scratch scratch;
    scratch.Write("example.sh", "#!/bin/sh\n" + cd_line + " || exit 1\nexec env " +
                                    Replace(listen_line, "2323", std::to_string(port)) + "\n");
    chmod((scratch.Root() + "/example.sh").c_str(), 0755);
    Start start = ShellStart(scratch.Root() + "/example.sh");
    start.cwd = kSource;
    Door door(start, scratch.Root() + "/stderr");

    int caller_end = -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const uint64_t deadline = test_support::NowMs() + 5000;
    while (caller_end < 0 && test_support::NowMs() < deadline && door.Running()) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            caller_end = s;
        } else {
            close(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the door is not listening yet
        }
    }
    ASSERT_GE(caller_end, 0) << door.Stderr();
    Peer caller(caller_end);
    EXPECT_TRUE(caller.Until([](const std::string& s) {
        return WithoutTelnet(s).find("Main Category Menu") != std::string::npos;
    })) << testing::PrintToString(caller.Bytes())
        << door.Stderr();
    EXPECT_EQ(caller.Bytes()[0], '\xFF');
    door.Signal(SIGTERM);
    EXPECT_EQ(door.Wait(), 0);
}

// The set-up errors the guide shows under "Checking a set-up", with its
// /SBBS/NODE1/ for the node directory.
TEST(SysopGuide, SetupErrorsReadAsTheGuideShowsThem) {
    const std::string guide = ReadFile(kSource + "/docs/sysop-guide.md");
    for (const std::string example : {"\xE2\x96\xA0 ERROR: /SBBS/NODE1/DOOR32.SYS not found!",
                                      "\xE2\x96\xA0 ERROR: No line for the caller found in /SBBS/NODE1/DOOR32.SYS!"}) {
        SCOPED_TRACE(example);
        ASSERT_NE(guide.find("`" + example + "`"), std::string::npos) << "the guide no longer shows it";
        Scratch board;
        board.TinyGallery("x\r\n");
        Start start;
        if (example.find("not found") != std::string::npos) {
            // The stdio wrapper, and the board forgot to write the drop file.
            start = BoardStart(Wrapper(board, "halvex-stdio.sh"), {board.Node()});
        } else {
            // A configuration as the wrappers write it, no line named, and
            // a DOOR32.SYS that says telnet with no socket.
            board.Write("node1/DOOR32.SYS", Door32("2", "-1"));
            start = BoardStart(HALVEX_VIEWER_BIN, {board.Config("DOOR32")});
            start.env["HALVEX_CONSOLE"] = "none";
        }
        Door door(start, board.Root() + "/stderr");
        EXPECT_EQ(door.Wait(), 0);
        std::string node = board.Node();
        std::transform(node.begin(), node.end(), node.begin(), [](unsigned char c) { return std::toupper(c); });
        EXPECT_NE(door.Stderr().find(Replace(example, "/SBBS/NODE1/", node + "/")), std::string::npos) << door.Stderr();
    }
}

// 5. a serial port: the guide's USB adapter wrapper, on a pseudo-terminal
// standing in for /dev/ttyUSB0.
TEST(SysopGuide, SerialWrapperDrivesTheDevice) {
    Scratch board;
    board.TinyGallery("x\r\n");
    board.Write("node1/DOOR.SYS", ReadFile(kSource + "/tests/door/session/fixtures/synchronet/DOOR.SYS"));
    const std::string cfg = board.Config("GAP");
    Pty device;
    std::string wrapper =
        Wrapper(board, "/dev/ttyUSB0", {{"/dev/ttyUSB0", device.slave_path}, {"/opt/halvex/node1.cfg", cfg}});
    ASSERT_NE(wrapper, "");
    Peer caller(device.TakeMaster());
    Door door(BoardStart(wrapper, {}), board.Root() + "/stderr");
    EXPECT_TRUE(caller.Sees(kFirstScreen)) << testing::PrintToString(caller.Bytes()) << door.Stderr();
    caller.Send("\x1b");
    EXPECT_EQ(door.Wait(), 0);
}

}  // namespace
