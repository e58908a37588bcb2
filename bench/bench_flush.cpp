// How long what the door writes waits before it leaves for the caller, on
// the host back-end with a caller on a loopback TCP connection (fd: line,
// raw) whose own thread notes when each byte arrives. Each sample writes one
// byte with DoorWrite and then goes on at once to:
//
//   BM_WriteThenKeyWait   a key wait (DoorReadKey); the caller answers with a
//                         key a few milliseconds after the byte came
//   BM_WriteThenDosExec   a program run (DosExec of sleep for 20 ms)
//   BM_WriteThenRead16MB  the viewer's reading of a 16 MB picture
//                         (ReadAnsiFile: open, lock, read, unlock, close)
//
// and reports the shortest, the 50th and 99th percentiles and the longest,
// from the DoorWrite to the byte's arrival at the caller (target: 99th
// under 2 ms).
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/loopback.h"
#include "bench_support.h"
#include "bench_session.h"
#include "door/console/status.h"
#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "platform/host/host.h"
#include "platform/pc.h"
#include "viewer/display.h"
#include "viewer/door_state.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kMarker = '*';
constexpr auto kKeyAfter = std::chrono::milliseconds(5);

int caller_fd = -1;
std::string picture_path;
std::atomic<int64_t> arrived_ns{0};  // when the last marker came, since the clock's epoch
std::atomic<bool> answer_with_a_key{false};

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The caller: notes each marker's arrival; in the key-wait case, answers it
// with a key once the door is asleep in its wait.
void Caller() {
    char buffer[4096];
    for (;;) {
        pollfd p{caller_fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        ssize_t n = read(caller_fd, buffer, sizeof buffer);
        if (n <= 0) return;
        if (std::find(buffer, buffer + n, kMarker) == buffer + n) continue;
        arrived_ns.store(NowNs());
        if (answer_with_a_key.load()) {
            std::this_thread::sleep_for(kKeyAfter);
            if (write(caller_fd, "k", 1) != 1) return;
        }
    }
}

// One sample: the marker written, then `next`; the time until it arrived.
template <typename Next>
double MarkerSeconds(Next next) {
    arrived_ns.store(0);
    int64_t written = NowNs();
    DoorWrite(String255(std::string(1, kMarker)));
    next();
    // Should the byte still be held (it never should), the door waits until
    // it has come.
    while (arrived_ns.load() == 0) pc::Idle();
    return static_cast<double>(arrived_ns.load() - written) / 1e9;
}

template <typename Next>
void MarkerLatency(benchmark::State& state, Next next) {
    std::vector<double> samples_ms;
    for (auto _ : state) {
        double seconds = MarkerSeconds(next);
        state.SetIterationTime(seconds);
        samples_ms.push_back(seconds * 1000.0);
    }
    std::sort(samples_ms.begin(), samples_ms.end());
    state.counters["min_ms"] = samples_ms.front();
    state.counters["p50_ms"] = bench_support::Quantile(samples_ms, 0.50);
    state.counters["p99_ms"] = bench_support::Quantile(samples_ms, 0.99);
    state.counters["max_ms"] = samples_ms.back();
    state.counters["target_p99_ms"] = 2.0;
}

void BM_WriteThenKeyWait(benchmark::State& state) {
    answer_with_a_key.store(true);
    MarkerLatency(state, [] { DoorReadKey(); });
    answer_with_a_key.store(false);
}
BENCHMARK(BM_WriteThenKeyWait)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WriteThenDosExec(benchmark::State& state) {
    MarkerLatency(state, [] { pc::DosExec("/bin/sleep", "0.02"); });
}
BENCHMARK(BM_WriteThenDosExec)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WriteThenRead16MB(benchmark::State& state) {
    const String255 name(picture_path);
    MarkerLatency(state, [&] {
        AnsiLines store;
        ReadAnsiFile(name, store);
    });
}
BENCHMARK(BM_WriteThenRead16MB)->Iterations(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Rows of shades and colour changes, CR LF, up to the 16 MB the viewer reads.
void WritePicture() {
    std::ofstream out(picture_path, std::ios::binary);
    std::string row;
    for (int i = 0; i < 10; ++i) row += "\x1b[1;3" + std::to_string(i % 8) + "m\xB0\xB1\xB2\xDB\xDB\xB2\xB1";
    row += "\r\n";
    for (std::size_t written = 0; written + row.size() <= kMaxAnsiTextBytes; written += row.size()) out << row;
}

int saved_argc = 0;
char** saved_argv = nullptr;

void BenchProgram() {
    ResetDoorState();
    bench_session::RemoveScratchAtTheEnd();
    DoorSession.UserName = "Bench Caller";
    bench_session::OpenRemoteSession();
    pc::TimeOfDay now = pc::DosGetTime();
    DoorSession.StartTime = {now.hour, now.minute, now.second};
    pc::ConTakeOver();
    pc::ConWindow(1, 1, 80, 23);
    DrawStatusLine(true);
    benchmark::Initialize(&saved_argc, saved_argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pc::Halt(0);
}

}  // namespace

int main(int argc, char** argv) {
    picture_path = bench_session::MakeScratch("halvex-bench-flush") + "/BIG.ANS";
    WritePicture();
    int door_end = -1;
    if (!test_support::LoopbackPair(door_end, caller_fd)) {
        std::fprintf(stderr, "bench_flush: no loopback connection\n");
        return 1;
    }
    // No Nagle delay on the door's end either: a byte held by the kernel for
    // an earlier one's acknowledgement is the host's wait, not the door's.
    int on = 1;
    setsockopt(door_end, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::thread(Caller).detach();
    setenv("HALVEX_COM1", ("fd:" + std::to_string(door_end) + ",raw").c_str(), 1);
    setenv("HALVEX_SOUND", "none", 1);
    setenv("HALVEX_CONSOLE", "none", 1);
    saved_argc = argc;
    saved_argv = argv;
    pc::host::Run(argc, argv, BenchProgram, pc::host::RunOptions{25, /*headless=*/true});
}
