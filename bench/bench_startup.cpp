// Start-up to the caller's first byte: the real halvex-viewer started as a
// board starts it (a configuration file, a DOOR.SYS, the caller's line a
// socket handed over as descriptor 3), against the least a program can do in
// its place, a C program that writes one byte to that socket.
//
// - BM_FirstByte/door and BM_FirstByte/peer: the wall time from fork to the
//   first byte on the caller's end, lowest and median of the runs;
// - BM_FirstBytePaired: rounds of one start of each back to back, the ratio
//   door / peer per round (median, lowest, highest), and each side's lowest
//   and median;
// - BM_StartupToFirstScreenCpu: the door's own CPU time (user + system, from
//   wait4) up to the viewer's title, exec and dynamic linking included.
// Each door is ended with SIGKILL (after SIGSTOP, so the CPU counted is that
// of the way to what was waited for).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kTitle = "Halvex Online ANSI Viewer v3.3";

struct Scratch {
    std::string root;
    Scratch() {
        char pattern[] = "/tmp/halvex-bench-startup-XXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directories(root + "/node1");
        std::ofstream(root + "/door.cfg", std::ios::binary) << "GAP\r\n" << root << "/node1\r\nHalvex BBS\r\n\r\n0\r\n";
        std::string door_sys;
        const char* lines[] = {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Dana Whitfield", "Portland, OR",
                               "503-555-0142", "503-555-0142", "", "60", "17", "12/22/26", "2820", "47", "GR"};
        for (const char* l : lines) door_sys += std::string(l) + "\n";
        for (int i = 0; i < 32; ++i) door_sys += "\n";
        std::ofstream(root + "/node1/DOOR.SYS", std::ios::binary) << door_sys;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

double NowSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Start {
    bool ok = false;
    double first_byte_s = 0;   // fork to the first byte
    double cpu_s = 0;          // the child's CPU up to what was waited for
};

// One start of `program` (the door, or the peer with no arguments): until
// the first byte, or with `wait_for` until that text has arrived.
Start StartOnce(const Scratch& scratch, const char* program, bool door, const std::string& wait_for) {
    Start start;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return start;
    const double forked = NowSeconds();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(scratch.root.c_str()) != 0) _exit(126);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        dup2(pair[0], 3);
        for (int fd = 4; fd < 1024; ++fd) close(fd);
        setenv("HALVEX_COM1", "fd:3,raw", 1);
        setenv("HALVEX_CONSOLE", "none", 1);
        setenv("HALVEX_SOUND", "none", 1);
        if (door)
            execl(program, "halvex-viewer", "door.cfg", static_cast<char*>(nullptr));
        else
            execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pair[0]);
    std::string seen;
    bool done = false;
    for (int waits = 0; waits < 500 && !done; ++waits) {
        pollfd p{pair[1], POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[4096];
        ssize_t n = read(pair[1], buf, sizeof buf);
        if (n <= 0) break;
        if (seen.empty()) start.first_byte_s = NowSeconds() - forked;
        seen.append(buf, static_cast<std::size_t>(n));
        done = wait_for.empty() || seen.find(wait_for) != std::string::npos;
    }
    kill(pid, SIGSTOP);
    rusage usage{};
    int status = 0;
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    close(pair[1]);
    start.ok = done;
    start.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return start;
}

const Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

void LowestAndMedian(benchmark::State& state, std::vector<double> values, const std::string& prefix) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    state.counters[prefix + "ms_min"] = values.front() * 1e3;
    state.counters[prefix + "ms_median"] = values[values.size() / 2] * 1e3;
}

void BM_FirstByte(benchmark::State& state, bool door) {
    std::vector<double> times;
    for (auto _ : state) {
        Start s = StartOnce(TheScratch(), door ? HALVEX_VIEWER_BIN : HALVEX_PEER_FIRST_BYTE_BIN, door, "");
        if (!s.ok) {
            state.SkipWithError("no byte came");
            return;
        }
        state.SetIterationTime(s.first_byte_s);
        times.push_back(s.first_byte_s);
    }
    LowestAndMedian(state, times, "");
}
BENCHMARK_CAPTURE(BM_FirstByte, door, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_CAPTURE(BM_FirstByte, peer, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_FirstBytePaired(benchmark::State& state) {
    std::vector<double> door_times, peer_times, ratios;
    for (auto _ : state) {
        Start door = StartOnce(TheScratch(), HALVEX_VIEWER_BIN, true, "");
        Start peer = StartOnce(TheScratch(), HALVEX_PEER_FIRST_BYTE_BIN, false, "");
        if (!door.ok || !peer.ok) {
            state.SkipWithError("no byte came");
            return;
        }
        state.SetIterationTime(door.first_byte_s);
        door_times.push_back(door.first_byte_s);
        peer_times.push_back(peer.first_byte_s);
        ratios.push_back(door.first_byte_s / peer.first_byte_s);
    }
    LowestAndMedian(state, door_times, "door_");
    LowestAndMedian(state, peer_times, "peer_");
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_lowest"] = ratios.front();
    state.counters["ratio_highest"] = ratios.back();
    std::printf("first byte, door against a C peer in rounds of both: door %.2f ms lowest, %.2f median; peer %.2f "
                "lowest, %.2f median; ratio %.2f median (%.2f-%.2f)\n",
                state.counters["door_ms_min"].value, state.counters["door_ms_median"].value,
                state.counters["peer_ms_min"].value, state.counters["peer_ms_median"].value,
                ratios[ratios.size() / 2], ratios.front(), ratios.back());
}
BENCHMARK(BM_FirstBytePaired)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);

void BM_StartupToFirstScreenCpu(benchmark::State& state) {
    std::vector<double> cpu;
    for (auto _ : state) {
        Start s = StartOnce(TheScratch(), HALVEX_VIEWER_BIN, true, kTitle);
        if (!s.ok) {
            state.SkipWithError("the door never showed its title");
            return;
        }
        state.SetIterationTime(s.cpu_s);
        cpu.push_back(s.cpu_s);
    }
    LowestAndMedian(state, cpu, "cpu_");
}
BENCHMARK(BM_StartupToFirstScreenCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
