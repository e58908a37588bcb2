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

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "door_start.h"

namespace {

using bench_support::BoardDirectory;
using bench_support::DoorStart;

const std::string kTitle = "Halvex Online ANSI Viewer v3.3";

const BoardDirectory& Board() {
    static BoardDirectory board;
    return board;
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
        DoorStart s =
            bench_support::StartForCaller(Board(), door ? HALVEX_VIEWER_BIN : HALVEX_PEER_FIRST_BYTE_BIN, door, "");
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
        DoorStart door = bench_support::StartForCaller(Board(), HALVEX_VIEWER_BIN, true, "");
        DoorStart peer = bench_support::StartForCaller(Board(), HALVEX_PEER_FIRST_BYTE_BIN, false, "");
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
    bench_support::RecordRatios(state, ratios);
    std::printf(
        "first byte, door against a C peer in rounds of both: door %.2f ms lowest, %.2f median; peer %.2f "
        "lowest, %.2f median; ratio %.2f median (%.2f-%.2f)\n",
        state.counters["door_ms_min"].value, state.counters["door_ms_median"].value,
        state.counters["peer_ms_min"].value, state.counters["peer_ms_median"].value,
        state.counters["ratio_median"].value, state.counters["ratio_lowest"].value,
        state.counters["ratio_highest"].value);
}
BENCHMARK(BM_FirstBytePaired)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);

void BM_StartupToFirstScreenCpu(benchmark::State& state) {
    std::vector<double> cpu;
    for (auto _ : state) {
        DoorStart s = bench_support::StartForCaller(Board(), HALVEX_VIEWER_BIN, true, kTitle);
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
