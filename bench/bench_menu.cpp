// The category menu of a large board, as a whole process: the real
// halvex-viewer started as a board starts it (a configuration file, a
// DOOR.SYS, the caller's socket as descriptor 3) in a gallery whose
// CATEGORY.DAT holds 100,000 entries, against the same door with 1,000
// entries, in rounds of one start of each back to back.
//
// Each start is timed from fork until the caller has the menu's selection
// arrows (the first screen is whole then) and its peak resident memory is
// read from wait4. Printed: each size's lowest and median time and largest
// peak memory, and the median, lowest and highest ratio of the rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "door_start.h"

namespace {

const std::string kArrows = "<\xC4\xC4";

// A board whose CATEGORY.DAT holds `entries` entries, with names and
// descriptions of the lengths boards use; every third entry is for a higher
// level than the caller's and is not listed.
struct Gallery {
    bench_support::BoardDirectory board;
    explicit Gallery(int entries) {
        std::ofstream list(board.root + "/CATEGORY.DAT", std::ios::binary);
        for (int i = 0; i < entries; ++i)
            list << "CAT" << i << ".LST,Category " << i << " of the board's files," << (i % 3 == 2 ? 100 : 0) << "\r\n";
    }
};

bench_support::DoorStart ShowMenu(const Gallery& gallery) {
    return bench_support::StartForCaller(gallery.board, HALVEX_VIEWER_BIN, true, kArrows);
}

void BM_MenuOfHundredThousandAgainstThousand(benchmark::State& state) {
    static Gallery small(1000), large(100000);
    std::vector<double> small_s, large_s, ratios;
    long small_kb = 0, large_kb = 0;
    for (auto _ : state) {
        bench_support::DoorStart l = ShowMenu(large);
        bench_support::DoorStart s = ShowMenu(small);
        if (!l.ok || !s.ok) {
            state.SkipWithError("the menu never came");
            return;
        }
        state.SetIterationTime(l.waited_s);
        large_s.push_back(l.waited_s);
        small_s.push_back(s.waited_s);
        ratios.push_back(l.waited_s / s.waited_s);
        large_kb = std::max(large_kb, l.peak_kb);
        small_kb = std::max(small_kb, s.peak_kb);
    }
    std::sort(small_s.begin(), small_s.end());
    std::sort(large_s.begin(), large_s.end());
    std::sort(ratios.begin(), ratios.end());
    auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
    state.counters["large_ms_min"] = large_s.front() * 1e3;
    state.counters["large_ms_median"] = median(large_s) * 1e3;
    state.counters["large_peak_kb"] = static_cast<double>(large_kb);
    state.counters["small_ms_min"] = small_s.front() * 1e3;
    state.counters["small_ms_median"] = median(small_s) * 1e3;
    state.counters["small_peak_kb"] = static_cast<double>(small_kb);
    state.counters["ratio_median"] = median(ratios);
    std::printf(
        "category menu, 100,000 entries against 1,000 in rounds of both: 100,000 %.1f ms lowest, %.1f median, "
        "%ld kB peak; 1,000 %.1f ms lowest, %.1f median, %ld kB peak; ratio %.2f median (%.2f-%.2f)\n",
        large_s.front() * 1e3, median(large_s) * 1e3, large_kb, small_s.front() * 1e3, median(small_s) * 1e3, small_kb,
        median(ratios), ratios.front(), ratios.back());
}
BENCHMARK(BM_MenuOfHundredThousandAgainstThousand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

}  // namespace

BENCHMARK_MAIN();
