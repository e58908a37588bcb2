// The caller's own telnet socket handed over raw (WWIV's default, the
// guide's `fd:N,telnet,hangup`): the door offers its options, takes a real
// client's negotiation without a key from it, reads CR NUL as one Enter, and
// doubles 255 both ways; a client that negotiates without end and reads
// nothing cannot make the door's memory grow.
#include <gtest/gtest.h>

#include <fstream>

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
using boards::WithoutTelnet;
using namespace expect;

constexpr int kSocketFd = 4;
const std::string kSource = HALVEX_SOURCE_DIR;

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

constexpr int IAC = 255, DO = 253, WILL = 251, SB = 250, SE = 240, AYT = 246;
constexpr int BINARY = 0, ECHO_OPT = 1, SGA = 3, TTYPE = 24, NAWS = 31, TSPEED = 32, NEW_ENVIRON = 39;

// What a common client sends as soon as it connects, and its answers to
// the door's offers.
const std::string kClientHello = Bytes(
    {IAC, WILL, NAWS, IAC, WILL, TSPEED, IAC, WILL, TTYPE,  IAC, WILL, NEW_ENVIRON, IAC, DO, ECHO_OPT, IAC, WILL, SGA,
     IAC, DO,   SGA,  IAC, DO,   BINARY, IAC, WILL, BINARY, IAC, SB,   NAWS,        0,   80, 0,        24,  IAC,  SE});

TEST(RawTelnetSocket, TheClientsNegotiationIsTelnetAndItsTypingArrivesClean) {
    Scratch board;
    board.TinyGallery("\x1b[0;32mGreen\r\n");
    board.Write("node1/chain.txt", ReadFile(kSource + "/tests/door/session/fixtures/wwiv/chain.txt"));
    int door_end = -1, caller_end = -1;
    ASSERT_TRUE(boards::LoopbackPair(door_end, caller_end));
    Peer caller(caller_end);
    Pty console;
    Peer sysop(console.TakeMaster());
    Start start = GalleryStart(board, "WWIV");
    start.handed = {{door_end, kSocketFd}};
    start.env = {{"HALVEX_COM1", "fd:4,telnet,hangup"}, {"HALVEX_CONSOLE", console.slave_path}};
    Door door(start, board.Root() + "/stderr");
    close(door_end);

    // The door speaks first: its offers, then the screen.
    const std::string first = Sgr(15, 0) + kClear + Category({"Pictures"});
    ASSERT_TRUE(caller.Until([&](const std::string& s) { return WithoutTelnet(s) == first; }))
        << testing::PrintToString(caller.Bytes()) << door.Stderr();
    const std::string offers = caller.Bytes();
    EXPECT_EQ(offers[0], '\xFF');
    EXPECT_NE(offers.find(Bytes({IAC, WILL, ECHO_OPT})), std::string::npos) << "the door echoes";
    EXPECT_NE(offers.find(Bytes({IAC, WILL, SGA})), std::string::npos);

    // The client's negotiation and Enter as CR NUL: one Enter, nothing else.
    caller.Send(kClientHello + std::string("\r\0", 2));
    std::string expected = first + Files({"The picture"});
    ASSERT_TRUE(caller.Until([&](const std::string& s) { return WithoutTelnet(s).size() >= expected.size(); }));
    EXPECT_EQ(WithoutTelnet(caller.Bytes()), expected);

    // In a chat the door shows every byte it read from the caller.
    ASSERT_TRUE(sysop.Sees("Jack Carver")) << sysop.Bytes();
    sysop.Send(boards::kF10);
    expected += Sgr(13, 0) + Line("", 13, 0) + "Chat mode entered.........." + Line("", 13, 0) + Line("", 13, 0);
    ASSERT_TRUE(caller.Until([&](const std::string& s) { return WithoutTelnet(s) == expected; }))
        << testing::PrintToString(WithoutTelnet(caller.Bytes()));
    const std::size_t chat_at = caller.Size();
    caller.Send("hi" + Bytes({IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE}) + std::string("\r\0", 2) + Bytes({IAC, IAC}) +
                Bytes({IAC, AYT}) + "!" + "\r\n" + Bytes({IAC, SB, NAWS, 0, IAC, IAC, 0, 50, IAC, SE}) + "?");
    const std::string typed = Sgr(11, 0);
    const std::string enter = typed + Line("", 11, 0) + Line("", 11, 0);
    expected += typed + "h" + typed + "i" + enter + typed + "\xFF" + typed + "!" + enter + typed + "?";
    EXPECT_TRUE(caller.Until([&](const std::string& s) { return WithoutTelnet(s).size() >= expected.size(); }));
    EXPECT_EQ(testing::PrintToString(WithoutTelnet(caller.Bytes())), testing::PrintToString(expected));
    // 255 goes out doubled, and no answer starts the offers over.
    EXPECT_NE(caller.Bytes().find(typed + "\xFF\xFF", chat_at), std::string::npos);
    const std::string all = caller.Bytes();
    EXPECT_EQ(all.find(Bytes({IAC, WILL, ECHO_OPT})), all.rfind(Bytes({IAC, WILL, ECHO_OPT})));

    // The caller leaves: `hangup` ends the door.
    caller.Close();
    EXPECT_EQ(door.Wait(1000), 0);
}

// The door's peak memory so far (VmHWM), in kB; 0 when it cannot be read.
long PeakKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The processor time the door has had, in nanoseconds.
double RunNanoseconds(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double run_ns = 0;
    schedstat >> run_ns;
    return run_ns;
}

TEST(RawTelnetSocket, AClientThatNegotiatesWithoutEndAndNeverReadsCannotGrowTheDoor) {
    Scratch board;
    board.TinyGallery("x\r\n");
    board.Write("node1/chain.txt", ReadFile(kSource + "/tests/door/session/fixtures/wwiv/chain.txt"));
    int door_end = -1, caller_end = -1;
    ASSERT_TRUE(boards::LoopbackPair(door_end, caller_end));
    // Small host buffers on both sides, so that what the host holds is soon
    // full and the flood stops at once when the door stops taking it.
    const int buffer_bytes = 64 * 1024;
    setsockopt(door_end, SOL_SOCKET, SO_RCVBUF, &buffer_bytes, sizeof buffer_bytes);
    setsockopt(caller_end, SOL_SOCKET, SO_SNDBUF, &buffer_bytes, sizeof buffer_bytes);
    Start start = GalleryStart(board, "WWIV");
    start.handed = {{door_end, kSocketFd}};
    start.env = {{"HALVEX_COM1", "fd:4,telnet,hangup"}};
    Door door(start, board.Root() + "/stderr");
    close(door_end);
    fcntl(caller_end, F_SETFL, fcntl(caller_end, F_GETFL) | O_NONBLOCK);
    pollfd first{caller_end, POLLIN, 0};
    ASSERT_EQ(poll(&first, 1, 5000), 1) << door.Stderr();  // the door is up and has spoken
    const long peak_before_kb = PeakKilobytes(door.pid());
    ASSERT_GT(peak_before_kb, 0);

    // Each pair earns a fresh answer; the client sends until the door stops
    // taking its bytes (the host's buffers full) or far more than the door
    // may hold has gone.
    // The flood is sent as one unbroken run of the pair: a write the host
    // takes in part goes on from where it stopped, so that no pair is cut
    // and the Esc at the end is never read as part of a command.
    const std::string pair = Bytes({IAC, 254, ECHO_OPT, IAC, DO, ECHO_OPT});
    std::string flood;
    while (flood.size() < 64 * 1024) flood += pair;
    constexpr std::size_t kFloodCapBytes = 256u << 20;
    std::size_t sent = 0;
    for (int quiet_ms = 0; quiet_ms < 1000 && sent < kFloodCapBytes && door.Running();) {
        const std::size_t at = sent % flood.size();
        ssize_t n = write(caller_end, flood.data() + at, flood.size() - at);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            quiet_ms = 0;
            continue;
        }
        pollfd room{caller_end, POLLOUT, 0};
        if (poll(&room, 1, 50) == 0) quiet_ms += 50;
    }
    EXPECT_LT(sent, kFloodCapBytes) << "the door took everything";
    const long growth_kb = PeakKilobytes(door.pid()) - peak_before_kb;
    EXPECT_LT(growth_kb, 8 * 1024) << sent << " bytes sent";
    // Meanwhile the door waits without spinning on the input it leaves.
    const double run_before_ns = RunNanoseconds(door.pid());
    const auto wait_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double wall_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wait_start).count();
    EXPECT_LT((RunNanoseconds(door.pid()) - run_before_ns) / wall_ns, 0.1);

    // Once the client reads, the door takes the rest of the flood, and
    // still ends on the client's Esc.
    Peer caller(caller_end);
    const std::size_t rest_of_pair = (pair.size() - sent % pair.size()) % pair.size();
    caller.Send(flood.substr(sent % flood.size(), rest_of_pair) + "\x1b");
    EXPECT_EQ(door.Wait(20000), 0) << sent << " bytes sent, " << caller.Size() << " read";
}

}  // namespace
