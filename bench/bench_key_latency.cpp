// A caller's key to the first byte of the answer, on an unpaced loopback TCP
// line, against a plain C echo peer in the same run.
//
// The door is this build's own code on the host back-end: it waits in
// DoorReadKey and sends back every key it returns (fd:3,raw at 38400 bps,
// as a board hands a telnet caller over). The peer is the least a program
// can do: poll, read, write. Each round pauses (so that both are asleep
// when the key comes), sends one byte to the door and times its echo, then
// does the same with the peer. Reports the 50th, 90th and 99th percentiles
// of both in milliseconds (target: the door's 90th under 0.3 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/loopback.h"
#include "bench_support.h"
#include "bench_echo_door.h"
#include "platform/host/host.h"
#include "platform/pc.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 400;
constexpr auto kPause = std::chrono::milliseconds(10);

[[noreturn]] void EchoPeer(int fd) {
    char byte = '>';
    if (write(fd, &byte, 1) != 1) _exit(1);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) continue;
        ssize_t n = read(fd, &byte, 1);
        if (n <= 0) _exit(0);
        if (write(fd, &byte, 1) != 1) _exit(1);
    }
}

struct Echoer {
    pid_t pid = -1;
    int caller = -1;
};

Echoer StartDoor() {
    Echoer e;
    int door_end = -1;
    if (!test_support::LoopbackPair(door_end, e.caller, /*close_on_exec=*/true)) return e;
    e.pid = bench_echo::StartEchoDoor(door_end, e.caller);
    close(door_end);
    return e;
}

Echoer StartPeer() {
    Echoer e;
    int peer_end = -1;
    if (!test_support::LoopbackPair(peer_end, e.caller, /*close_on_exec=*/true)) return e;
    e.pid = fork();
    if (e.pid == 0) {
        close(e.caller);
        EchoPeer(peer_end);
    }
    close(peer_end);
    return e;
}

void Stop(Echoer& e) {
    if (e.pid > 0) {
        kill(e.pid, SIGKILL);
        waitpid(e.pid, nullptr, 0);
    }
    if (e.caller >= 0) close(e.caller);
}

bool ReadByte(int fd, char& c, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0 && read(fd, &c, 1) == 1;
}

// Milliseconds from the key's write to its echo; negative without an echo.
double RoundTripMs(int fd, char key) {
    auto sent = Clock::now();
    char got = 0;
    if (write(fd, &key, 1) != 1 || !ReadByte(fd, got, 1000) || got != key) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
}

void Percentiles(benchmark::State& state, const char* who, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    state.counters[std::string(who) + "_p50_ms"] = bench_support::Quantile(ms, 0.50);
    state.counters[std::string(who) + "_p90_ms"] = bench_support::Quantile(ms, 0.90);
    state.counters[std::string(who) + "_p99_ms"] = bench_support::Quantile(ms, 0.99);
}

void BM_KeyToAnswer(benchmark::State& state) {
    Echoer door = StartDoor();
    Echoer peer = StartPeer();
    char c = 0;
    if (!ReadByte(door.caller, c, 5000) || c != '>' || !ReadByte(peer.caller, c, 5000) || c != '>') {
        state.SkipWithError("an echo did not start");
        Stop(door);
        Stop(peer);
        return;
    }
    std::vector<double> door_ms, peer_ms;
    char key = 'a';
    for (auto _ : state) {
        std::this_thread::sleep_for(kPause);
        double d = RoundTripMs(door.caller, key);
        std::this_thread::sleep_for(kPause);
        double p = RoundTripMs(peer.caller, key);
        if (d < 0 || p < 0) {
            state.SkipWithError("no echo within a second");
            break;
        }
        state.SetIterationTime(d / 1000.0);
        door_ms.push_back(d);
        peer_ms.push_back(p);
        key = key == 'z' ? 'a' : static_cast<char>(key + 1);
    }
    if (!door_ms.empty()) {
        Percentiles(state, "door", door_ms);
        Percentiles(state, "peer", peer_ms);
        state.counters["target_door_p90_ms"] = 0.3;
    }
    Stop(door);
    Stop(peer);
}
BENCHMARK(BM_KeyToAnswer)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
