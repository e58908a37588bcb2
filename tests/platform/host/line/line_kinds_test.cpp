// Each kind of line end to end: a socket pair handed over as fd:N, a
// pseudo-terminal by descriptor and by path, a TCP connection out and one
// accepted by listen:. The door's serial driver sends and receives every
// byte value, notices the caller hanging up, and gives the line back as it
// found it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>

#include <atomic>
#include <functional>
#include <thread>

#include "line_fixture.h"
#include "support/process.h"
#include "platform/host/signals.h"
#include "support/by_name.h"

namespace {

using namespace line_test;

// ---------------------------------------------------------------------------
// One wire of each kind: what the door is told, and the caller's end.

enum class Kind { kSocketPair, kPtyDescriptor, kPtyPath, kTcp, kListen };

// The lambdas and the helper thread stored here by MakeWire capture the Wire by reference, so it
// has to stay where it was built until they are done. The atomic and the thread also make it
// impossible to copy. A descriptor of -1 means there is none.
struct Wire {
    std::string line;                  // HALVEX_COM1
    int caller = -1;                   // the caller's descriptor
    int door_side = -1;                // the door's descriptor when the test made it (closed at the end)
    std::function<void()> after_open;  // a caller that can only appear once the door is open
    std::thread helper;
    std::atomic<int> connected{-1};

    // The thread is joined first, because it still writes to connected and destroying a joinable
    // std::thread ends the program. The tests end the door before this runs, so door_side is still
    // open while the door gives the line back.
    ~Wire() {
        if (helper.joinable()) helper.join();
        if (caller >= 0) close(caller);
        if (door_side >= 0) close(door_side);
    }
};

// Binding to port 0 lets the kernel pick a free port, which getsockname then reports. The socket
// is closed before returning, so nothing listens on the port: MakeWire gives it to the door to
// listen on, and the error test uses it as a port that refuses connections.
int FreeTcpPort() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// The slave can only be opened after grantpt and unlockpt. O_NOCTTY keeps the terminal from
// becoming the test process's controlling terminal.
int OpenPtyMaster(std::string& slave_path) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    slave_path = ptsname(master);
    return master;
}

// Fills w through a reference and returns nothing, because the ASSERT macros only compile in a
// void function. When one fails it leaves just this function, with w.caller still -1, which
// OpenDoorOn reports as false.
void MakeWire(Kind kind, Wire& w, const std::string& options) {
    switch (kind) {
    case Kind::kSocketPair: {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        w.door_side = sv[0];
        w.caller = sv[1];
        w.line = "fd:" + std::to_string(sv[0]) + options;
        break;
    }
    case Kind::kPtyDescriptor: {
        std::string path;
        w.caller = OpenPtyMaster(path);
        // The test opens the slave itself and keeps it in door_side, so it can read the terminal's
        // settings before, during and after the door's run.
        w.door_side = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        w.line = "fd:" + std::to_string(w.door_side) + options;
        break;
    }
    case Kind::kPtyPath: {
        std::string path;
        w.caller = OpenPtyMaster(path);
        w.line = path + options;
        break;
    }
    case Kind::kTcp: {
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The kernel completes a connection into the backlog without accept, so the door can dial
        // on this same thread and after_open can pick the connection up afterwards.
        ASSERT_EQ(listen(listener, 1), 0);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        w.line = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + (options.empty() ? ",raw" : options);
        w.after_open = [&w, listener] {
            // A door that did not dial must not leave the test waiting.
            pollfd dialled{listener, POLLIN, 0};
            if (poll(&dialled, 1, 10'000) == 1) w.caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            close(listener);
        };
        break;
    }
    case Kind::kListen: {
        int port = FreeTcpPort();
        w.line = "listen:127.0.0.1:" + std::to_string(port) + (options.empty() ? ",raw" : options);
        // The caller dials until the door listens.
        w.helper = std::thread([&w, port] {
            // Runs on its own thread because the test thread is busy booting and opening the door.
            // Each try uses a fresh socket, since one whose connect failed can't be relied on
            // again. With 1 ms pauses the 3000 tries last at least three seconds; after that
            // connected stays -1.
            for (int attempt = 0; attempt < 3000; ++attempt) {
                int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(static_cast<uint16_t>(port));
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    w.connected.store(s);
                    return;
                }
                close(s);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        w.after_open = [&w] {
            // Joining first means the loop has either connected or given up, so the value loaded
            // next is final.
            w.helper.join();
            w.caller = w.connected.load();
        };
        break;
    }
    }
}

// Boots the machine on the wire and opens COM1; the caller's end is ready.
bool OpenDoorOn(Kind kind, Wire& w, const std::string& options = "") {
    // The wire comes first because its line text goes into the host's setting, and the caller's
    // end is collected last because for TCP it only exists once the door has dialled.
    MakeWire(kind, w, options);
    test_support::BootDoorOn(LineHost(w.line));
    bool opened = DoorOpens();
    // Runs even when opening failed, so that the TCP listener is closed and the dialling thread
    // joined in that case too.
    if (w.after_open) w.after_open();
    return opened && w.caller >= 0;
}

const char* RowName(Kind k) {
    switch (k) {
    case Kind::kSocketPair: return "SocketPair";
    case Kind::kPtyDescriptor: return "PtyDescriptor";
    case Kind::kPtyPath: return "PtyPath";
    case Kind::kTcp: return "Tcp";
    case Kind::kListen: return "Listen";
    }
    return "?";
}

class EachLineKind : public testing::TestWithParam<Kind> {};

TEST_P(EachLineKind, CarriesEveryByteValueBothWays) {
    Wire w;
    // On failure this prints the text the host collected, which holds the reason the line could
    // not be opened.
    ASSERT_TRUE(OpenDoorOn(GetParam(), w)) << RealClockHost::plain;
    SerialDriver.XonXoffFlowControl = false;  // 11h and 13h are data here
    CallerWrites(w.caller, AllBytes());
    EXPECT_EQ(DoorReads(256), AllBytes());
    DoorSends(AllBytes());
    EXPECT_EQ(CallerReads(w.caller, 256), AllBytes());
    EXPECT_TRUE(CarrierDetected());
    DoorEnds();
}

TEST_P(EachLineKind, DropsTheCarrierWhenTheCallerHangsUpAndSendingAfterwardsIsHarmless) {
    Wire w;
    // With nohangup the door outlives the lost carrier; otherwise pumping it would throw
    // pc::Halted out of the test.
    ASSERT_TRUE(OpenDoorOn(GetParam(), w, ",raw,nohangup")) << RealClockHost::plain;
    CallerWrites(w.caller, "last words");
    EXPECT_EQ(DoorReads(10), "last words");
    close(w.caller);
    // Keeps ~Wire from closing the number a second time, when it might already belong to another
    // descriptor.
    w.caller = -1;
    EXPECT_TRUE(PumpUntil([] { return !CarrierDetected(); }));
    // No SIGPIPE, no wait: the bytes go nowhere.
    uint64_t start = NowMs();
    // At 38400 baud and ten bits a byte, 5000 bytes take about 1.3 seconds, so the one second
    // limit also catches a door that still paces its output on a dead line. RealClockHost put
    // SIGPIPE back to its default, so an unguarded write would kill the test.
    DoorSends(std::string(5000, 'x'));
    EXPECT_LT(NowMs() - start, 1000u);
    EXPECT_FALSE(CarrierDetected());
    DoorEnds();
}

INSTANTIATE_TEST_SUITE_P(Lines, EachLineKind,
                         testing::Values(Kind::kSocketPair, Kind::kPtyDescriptor, Kind::kPtyPath, Kind::kTcp,
                                         Kind::kListen),
                         test_support::ByName);

// ---------------------------------------------------------------------------
// Giving the line back.

TEST(GivingBack, AnInheritedSocketStaysOpenConnectedAndUnchanged) {
    Wire w;
    ASSERT_TRUE(OpenDoorOn(Kind::kSocketPair, w));
    // Read while the door already has the line, so the comparison further down covers what ending
    // the door does to the flags.
    int flags_before = fcntl(w.door_side, F_GETFL);
    EXPECT_TRUE(fcntl(w.door_side, F_GETFD) & FD_CLOEXEC) << "a program the sysop runs never inherits it";
    DoorSends("bye");
    // Nothing pumps the door between the send and this call, so the ending itself has to push out
    // any bytes still waiting.
    DoorEnds();
    EXPECT_EQ(CallerReads(w.caller, 3), "bye") << "what was sent before the end reaches the caller";
    EXPECT_GE(fcntl(w.door_side, F_GETFD), 0) << "the descriptor stays open";
    EXPECT_EQ(fcntl(w.door_side, F_GETFL), flags_before);
    // Never shut down: the caller sees no end of file, and the BBS can go on.
    char c = 0;
    // An open but silent socket gives -1 with EAGAIN, while a shut down one would give 0.
    // MSG_DONTWAIT is needed because the caller's end is a blocking socket.
    EXPECT_EQ(recv(w.caller, &c, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    // The test now plays the BBS, writing on its own descriptor after the door has gone.
    ASSERT_EQ(write(w.door_side, "!", 1), 1);
    EXPECT_EQ(CallerReads(w.caller, 1), "!");
}

// Compares the four flag words and the output speed; the control characters in c_cc and the input
// speed are left out.
bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(GivingBack, APseudoTerminalIsRawWhileTheDoorRunsAndRestoredAfter) {
    Wire w;
    // Calls MakeWire directly instead of OpenDoorOn, so that the settings can be read before the
    // door touches the terminal.
    MakeWire(Kind::kPtyDescriptor, w, "");
    termios before{};
    ASSERT_EQ(tcgetattr(w.door_side, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO) << "a new pseudo-terminal starts cooked";
    int flags_before = fcntl(w.door_side, F_GETFL);
    test_support::BootDoorOn(LineHost(w.line));
    ASSERT_TRUE(DoorOpens());
    termios during{};
    ASSERT_EQ(tcgetattr(w.door_side, &during), 0);
    // Any of these would alter the stream: ECHO sends input back, ICANON holds it until a line
    // ends, ISIG turns ^C into a signal, ICRNL makes CR into LF, IXON swallows 11h and 13h, ISTRIP
    // clears the eighth bit and OPOST rewrites output.
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
    EXPECT_FALSE(during.c_iflag & (ICRNL | IXON | ISTRIP | INLCR | IGNCR));
    EXPECT_FALSE(during.c_oflag & OPOST);
    EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    DoorEnds();
    termios after{};
    ASSERT_EQ(tcgetattr(w.door_side, &after), 0);
    EXPECT_TRUE(SameSettings(before, after));
    EXPECT_EQ(fcntl(w.door_side, F_GETFL), flags_before);
}

TEST(GivingBack, ADeviceFollowsTheUartsFormatAndIsRestoredWithoutHangingUp) {
    Wire w;
    MakeWire(Kind::kPtyPath, w, "");
    std::string path = w.line;
    int watcher = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);  // to look at the settings
    termios before{};
    ASSERT_EQ(tcgetattr(watcher, &before), 0);
    test_support::BootDoorOn(LineHost(w.line));
    ASSERT_TRUE(DoorOpens(38400));
    // Changes the format after opening, to show that the device follows later changes as well as
    // the first setting.
    ComSetParams(2400, 7, 1, 2);
    termios during{};
    ASSERT_EQ(tcgetattr(watcher, &during), 0);
    // A pseudo-terminal keeps the speed and stop bits it is given; Linux
    // forces it to 8 bits without parity whatever it is asked for.
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B2400));
    EXPECT_TRUE(during.c_cflag & CSTOPB);
    EXPECT_FALSE(during.c_cflag & HUPCL);
    DoorEnds();
    termios after{};
    ASSERT_EQ(tcgetattr(watcher, &after), 0);
    termios expected = before;
    // HUPCL would drop the modem lines on the last close and hang up the caller, so it is the one
    // flag allowed to differ from the settings found at the start.
    expected.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    EXPECT_TRUE(SameSettings(expected, after));
    close(watcher);
}

// ---------------------------------------------------------------------------
// stdio: the door as a board's child on a pseudo-terminal.

TEST(StdioLine, IsRawForTheDoorAndGivenBackCookedWhenItEnds) {
    std::string path;
    int master = OpenPtyMaster(path);
    int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    EXPECT_TRUE(before.c_lflag & ECHO);
    // The door needs descriptors 0 and 1 for itself, so it runs in a child. The child leaves
    // through _exit, so it never returns into the test runner it was copied from.
    pid_t child = fork();
    if (child == 0) {
        dup2(slave, 0);
        dup2(slave, 1);
        test_support::BootDoorOn(LineHost("stdio"));
        if (!DoorOpens()) _exit(3);
        // Echo what arrives until "q", then end.
        std::string got;
        PumpUntil([&] { return DoorReceived(got).find('q') != std::string::npos; }, 5000);
        DoorSends("echo:" + got);
        DoorEnds();
        _exit(0);
    }
    // The board's terminal is cooked until the door has taken it over.
    uint64_t deadline = NowMs() + 5000;
    termios now{};
    // Typing has to wait for this: bytes written while the terminal is still cooked would be
    // echoed and changed before the door could see them.
    while (tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO) && NowMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(now.c_lflag & (ECHO | ICANON | ISIG));
    // Bytes a cooked terminal would change: CR, ^C, ^Z, DEL, 8-bit.
    std::string typed = "a\r\n\x03\x1a\x7f\xe9q";
    CallerWrites(master, typed);
    std::string back;
    uint64_t until = NowMs() + 5000;
    // Waits for 13 bytes, 5 for "echo:" and 8 typed. It polls the master directly because
    // CallerReads would pump a door in this process, and this one runs in the child.
    while (back.size() < 5 + typed.size() && NowMs() < until) {
        char buffer[256];
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        back.append(buffer, static_cast<std::size_t>(n));
    }
    int status = test_support::WaitOrKill(child, 20000);
    EXPECT_EQ(back, "echo:" + typed);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    termios after{};
    // Still readable after the child has gone, because the parent kept its own descriptor on the
    // slave.
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(SameSettings(before, after));
    close(slave);
    close(master);
}

TEST(StdioLine, ACrashStillGivesTheTerminalBack) {
    std::string path;
    int master = OpenPtyMaster(path);
    int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(slave, 0);
        dup2(slave, 1);
        pc::host::InstallSignalHandlers(/*door=*/true);
        test_support::BootDoorOn(LineHost("stdio"));
        if (!DoorOpens()) _exit(3);
        DoorSends("R");
        // The condition never holds, so this simply runs the door for 20 ms and lets the "R" go
        // out before the crash. The parent takes that byte as proof that the door had the
        // terminal.
        PumpUntil([] { return false; }, 20);
        raise(SIGSEGV);
        _exit(4);
    }
    std::string got;
    uint64_t until = NowMs() + 5000;
    while (got.empty() && NowMs() < until) {
        char c = 0;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && read(master, &c, 1) == 1) got.push_back(c);
    }
    EXPECT_EQ(got, "R");
    int status = test_support::WaitOrKill(child, 20000);
    // The handler must still let the signal end the process: a normal exit, including the _exit(4)
    // after raise, fails here.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(SameSettings(before, after));
    close(slave);
    close(master);
}

// ---------------------------------------------------------------------------
// hangup: the door ends as soon as the line closes.

TEST(HangupOption, EndsTheDoorWithinASecondOfTheCallerLeavingEvenWithoutAKeyWait) {
    Wire w;
    ASSERT_TRUE(OpenDoorOn(Kind::kSocketPair, w, ",hangup"));
    close(w.caller);
    w.caller = -1;
    uint64_t closed_at = NowMs();
    // Stays -1 unless pc::Idle throws pc::Halted, so a 0 below proves that the door ended, and
    // with exit code 0.
    int code = -1;
    try {
        while (NowMs() - closed_at < 3000) pc::Idle();  // no carrier check of the door's own
    } catch (const pc::Halted& h) {
        code = h.exit_code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_LT(NowMs() - closed_at, 1000u);
    // The door has already halted, so only the devices are shut down and ComClose is not called.
    pc::detail::ShutdownDevices();
}

// On by default for every kind but a device path; nohangup leaves the
// lost carrier to the next key wait.
TEST(HangupOption, IsOnByDefaultExceptOnADevicePathAndNohangupTurnsItOff) {
    struct Case {
        const char* name;
        Kind kind;
        const char* options;
        bool ends;
    };
    for (const Case& c :
         {Case{"socket", Kind::kSocketPair, "", true}, Case{"tcp", Kind::kTcp, ",raw", true},
          Case{"listen", Kind::kListen, ",raw", true}, Case{"socket, nohangup", Kind::kSocketPair, ",nohangup", false},
          Case{"pty path", Kind::kPtyPath, "", false}}) {
        SCOPED_TRACE(c.name);
        Wire w;
        ASSERT_TRUE(OpenDoorOn(c.kind, w, c.options));
        close(w.caller);
        w.caller = -1;
        int code = -1;
        try {
            // Pumps for up to 300 ms; a door that ends on hangup leaves early through pc::Halted,
            // any other uses up the whole time.
            PumpUntil([] { return false; }, 300);
        } catch (const pc::Halted& h) {
            code = h.exit_code;
        }
        if (c.ends) {
            EXPECT_EQ(code, 0) << "the door did not end when the line closed";
            pc::detail::ShutdownDevices();
        } else {
            EXPECT_EQ(code, -1) << "the door ended by itself";
            EXPECT_FALSE(CarrierDetected());
            DoorEnds();
        }
    }
}

// ---------------------------------------------------------------------------
// Opening errors on the host.

TEST(LineErrors, AnUnopenableLineNamesTheVariableAndTheReason) {
    struct Row {
        std::string line;
        std::string message;
    };
    constexpr int closed_fd = 987;
    // The row for a closed descriptor only makes sense if this number really is unused in the test
    // process.
    ASSERT_LT(fcntl(closed_fd, F_GETFD), 0);
    Row rows[] = {
        {"/dev/halvex-no-such-tty",
         "HALVEX_COM1=/dev/halvex-no-such-tty: cannot open /dev/halvex-no-such-tty: No such file or directory"},
        {"/dev/null", "/dev/null is not a serial device or terminal"},
        {"fd:" + std::to_string(closed_fd), "descriptor " + std::to_string(closed_fd) + " is not open"},
        {"tcp:127.0.0.1:" + std::to_string(FreeTcpPort()), "cannot connect to 127.0.0.1:"},
    };
    for (const Row& row : rows) {
        test_support::BootDoorOn(LineHost(row.line));
        // DoorOpens catches the pc::Halted of a set-up error and returns false, so each row can go
        // on to check the message.
        EXPECT_FALSE(DoorOpens()) << row.line;
        pc::detail::ShutdownDevices();
        EXPECT_NE(RealClockHost::plain.find(row.message), std::string::npos) << RealClockHost::plain;
    }
}

}  // namespace
