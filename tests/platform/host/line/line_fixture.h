// A machine on the host's clock with real lines, booted inside the test
// process: the test plays the caller on the other end of a socket pair, a
// pseudo-terminal or a TCP connection, and the door's serial driver runs in
// between the caller's steps on the same thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "door/io/serial.h"
#include "platform/host/host.h"
#include "platform/host/line_open.h"
#include "platform/machine.h"
#include "support/door_test.h"
#include "support/quiet_host.h"
#include "viewer/door_state.h"

namespace line_test {

class RealClockHost : public test_support::QuietHost {
public:
    // COM1 on the line the setting names.
    explicit RealClockHost(const std::string& com1) : QuietHost({{"HALVEX_COM1", com1}}) {
        signal(SIGPIPE, SIG_DFL);  // a write to a closed line must not need the door's own SIG_IGN
    }
    uint64_t MonotonicNs() override { return pc::host::MonotonicNs(); }
    // Short sleeps: the test's own caller side runs between them.
    void WaitUntil(uint64_t deadline_ns) override {
        uint64_t now = MonotonicNs();
        if (deadline_ns <= now) return;
        uint64_t wait = std::min<uint64_t>(deadline_ns - now, 1'000'000);
        std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    }
    // The lines are the host's own.
    std::unique_ptr<pc::line::Transport> OpenLine(const pc::line::Spec& spec, int, std::string& error) override {
        return pc::host::OpenHostLine(spec, error);
    }
};

// The host for a door whose COM1 is the line the setting names.
inline std::unique_ptr<pc::Host> LineHost(const std::string& com1) { return std::make_unique<RealClockHost>(com1); }

// Opens COM1 as the door does; false when the door ended (a set-up error).
inline bool DoorOpens(int32_t rate = 38400) {
    try {
        ComOpen(1);
        ComSetParams(rate, 8, 0, 1);
    } catch (const pc::Halted&) {
        return false;
    }
    return SerialDriver.PortOpen;
}

inline uint64_t NowMs() { return pc::host::MonotonicNs() / 1'000'000; }

// How long the waits below give what is expected to come: long, since it
// only runs out when the bytes never come, and a loaded machine may leave
// the test unscheduled for a good part of a second.
constexpr uint64_t kLimitMs = 10000;

// Runs the door's side (interrupts delivered, output flushed) until the
// condition holds or limit_ms of real time passed.
template <typename Condition>
bool PumpUntil(Condition condition, uint64_t limit_ms = kLimitMs) {
    uint64_t until = NowMs() + limit_ms;
    while (!condition()) {
        if (NowMs() > until) return false;
        pc::Idle();
    }
    return true;
}

inline std::string DoorReceived(std::string& so_far) {
    while (ComCharReady()) so_far.push_back(static_cast<char>(ComReadChar()));
    return so_far;
}

// The door's side reads until it holds `count` bytes.
inline std::string DoorReads(std::size_t count, uint64_t limit_ms = kLimitMs) {
    std::string got;
    PumpUntil([&] { return DoorReceived(got).size() >= count; }, limit_ms);
    return got;
}

inline void DoorSends(const std::string& bytes) {
    for (char c : bytes) ComSendChar(static_cast<uint8_t>(c));
}

// Everything available on the caller's descriptor within limit_ms, reading
// until `count` bytes or the time is up, pumping the door meanwhile.
inline std::string CallerReads(int fd, std::size_t count, uint64_t limit_ms = kLimitMs) {
    std::string got;
    uint64_t until = NowMs() + limit_ms;
    while (got.size() < count && NowMs() <= until) {
        pc::Idle();  // the door's batch goes out when it waits
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1) <= 0) continue;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// Writes all the bytes, pumping the door while the descriptor is full, for
// at most limit_ms (a door that stopped reading must not hang the test).
inline void CallerWrites(int fd, const std::string& bytes, uint64_t limit_ms = 10000) {
    std::size_t done = 0;
    uint64_t until = NowMs() + limit_ms;
    while (done < bytes.size() && NowMs() <= until) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
            pc::Idle();
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
}

inline std::string AllBytes() {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    return all;
}

// Gives the lines back as the end of the program does.
inline void DoorEnds() {
    try {
        ComClose();
    } catch (const pc::Halted&) {
    }
    pc::detail::ShutdownDevices();
}

// COM1 on one end of a socket pair handed over as fd:N with the given
// options (",raw", ",telnet,utf8"), opened by the door's driver with
// software flow control off; the test is the caller on sv[1].
struct SocketPairLine {
    int sv[2] = {-1, -1};
    explicit SocketPairLine(const std::string& options) {
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        test_support::BootDoorOn(LineHost("fd:" + std::to_string(sv[0]) + options));
        SerialDriver.XonXoffFlowControl = false;
        DoorOpens();
    }
    ~SocketPairLine() {
        DoorEnds();
        close(sv[0]);
        close(sv[1]);
    }
};

}  // namespace line_test
