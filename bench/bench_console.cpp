// The sysop console with the real binary at a terminal (a tmux pane) and a
// caller on a loopback line.
//
// ChatIdleCpu: the door in chat mode with neither side typing, for 5 seconds;
// reports the share of one core that the door used (the chat polls, but a
// pass that finds nothing sleeps, so the target is under 1 %).
//
// ShellRoundTrip: Alt-D with COMSPEC set to /bin/true, timed from the key
// until the caller has the whole screen back (the re-send's final cursor
// move); reports milliseconds per round trip.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include "../tests/support/tmux_door.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time the process has used, from the scheduler's nanosecond count.
double CpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double on_cpu_ns = 0;
    in >> on_cpu_ns;
    return on_cpu_ns / 1e9;
}

bool StartAtTheMenu(test_support::TmuxDoor& door, benchmark::State& state) {
    if (!test_support::TmuxAvailable() || !door.Started() || !door.WaitForScreen("Main Category Menu") ||
        !door.WaitForScreen("Time Left")) {
        state.SkipWithError("the door did not reach its menu in tmux");
        return false;
    }
    return true;
}

void ChatIdleCpu(benchmark::State& state) {
    test_support::TmuxDoor door;
    if (!StartAtTheMenu(door, state)) return;
    door.Press("F10");
    if (!door.WaitForScreen("Chat mode entered..........")) {
        state.SkipWithError("no chat");
        return;
    }
    const int pid = door.DoorPid();
    double share = 0;
    for (auto _ : state) {
        const double cpu_before = CpuSeconds(pid);
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        share = (CpuSeconds(pid) - cpu_before) / wall;
    }
    state.counters["cpu_percent"] = share * 100.0;
    door.Press("Escape");
}

void ShellRoundTrip(benchmark::State& state) {
    test_support::TmuxDoor door({.env = {{"COMSPEC", "/bin/true"}}});
    if (!StartAtTheMenu(door, state)) return;
    // Every re-send ends with a blank, a backspace and the cursor move back
    // to the menu's cell; counting those tells when a round trip is complete.
    auto count_tails = [&] {
        const std::string all = door.caller().Received();
        const std::string mark = " \b\x1b[";
        std::size_t n = 0;
        for (std::size_t at = 0; (at = all.find(mark, at)) != std::string::npos; ++at)
            if (all.find('H', at) != std::string::npos && all.find('H', at) < at + mark.size() + 8) ++n;
        return n;
    };
    std::size_t done = count_tails();
    double total_ms = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        door.Press("M-d");
        if (!test_support::WaitFor([&] { return count_tails() > done; }, 10000)) {
            state.SkipWithError("the screen did not come back");
            return;
        }
        ++done;
        total_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    state.counters["ms_per_round_trip"] = total_ms / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(ChatIdleCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(ShellRoundTrip)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
