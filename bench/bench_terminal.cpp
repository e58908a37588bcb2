// The sysop terminal's costs: the bytes one update writes after a single
// changed cell (it must be a few bytes, not the screen), the bytes of a full
// redraw for comparison, and the CPU that an idle door (a loop of Idle)
// uses over a few seconds with the terminal attached.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_process.h"
#include "platform/host/host.h"
#include "platform/host/terminal_render.h"
#include "platform/pc.h"

namespace {

using pc::host::TerminalCaps;
using pc::host::TerminalRenderer;

// An ANSI-art-like screen: block glyphs in changing colours.
std::vector<uint8_t> ArtScreen() {
    std::vector<uint8_t> cells(25 * 160);
    for (int i = 0; i < 2000; ++i) {
        int shade = (i * 7) % 4;
        cells[static_cast<std::size_t>(i * 2)] = static_cast<uint8_t>(shade == 3 ? 0xDB : 0xB0 + shade);
        cells[static_cast<std::size_t>(i * 2 + 1)] = static_cast<uint8_t>((i / 5) % 128);
    }
    return cells;
}

TerminalCaps CapsFor(int which) {
    TerminalCaps caps = TerminalCaps::Ansi(16);
    if (which == 1) pc::host::LoadTerminfoCaps("xterm-256color", -1, caps);
    if (which == 2) pc::host::LoadTerminfoCaps("linux", -1, caps);
    return caps;
}

void OneCellUpdate(benchmark::State& state) {
    TerminalRenderer renderer(CapsFor(static_cast<int>(state.range(0))));
    renderer.Resize(25, 80);
    std::vector<uint8_t> cells = ArtScreen();
    std::string out;
    renderer.Render(cells.data(), 25, 1, 1, true, out);
    uint64_t bytes = 0, updates = 0;
    int position = 0;
    for (auto _ : state) {
        position = (position + 97) % 2000;
        cells[static_cast<std::size_t>(position * 2)] ^= 0x01;
        cells[static_cast<std::size_t>(position * 2 + 1)] ^= 0x11;
        out.clear();
        // The console's cursor sits at the changed cell, as when text is typed.
        renderer.Render(cells.data(), 25, position % 80 + 1, position / 80 + 1, true, out);
        bytes += out.size();
        ++updates;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_update"] = static_cast<double>(bytes) / static_cast<double>(updates);
}
BENCHMARK(OneCellUpdate)->Arg(0)->Arg(1)->Arg(2)->ArgName("ansi0_xterm1_linux2");

void FullRedraw(benchmark::State& state) {
    TerminalRenderer renderer(CapsFor(0));
    renderer.Resize(25, 80);
    std::vector<uint8_t> cells = ArtScreen();
    std::string out;
    uint64_t bytes = 0, frames = 0;
    for (auto _ : state) {
        renderer.Invalidate();
        out.clear();
        renderer.Render(cells.data(), 25, 1, 1, true, out);
        bytes += out.size();
        ++frames;
    }
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(FullRedraw);

constexpr uint64_t kIdleSeconds = 3;

void IdleDoor() {
    pc::ConTakeOver();
    pc::ConWriteText("idle door");
    while (pc::PcMillis() < kIdleSeconds * 1000) pc::Idle();
    pc::Halt(0);
}

// A door on a pseudo-terminal console that only waits: its CPU over the
// wall time, in percent of one core.
void IdleCpu(benchmark::State& state) {
    for (auto _ : state) {
        int master = -1, slave = -1;
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        std::string slave_name = ttyname(slave);
        auto start = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            close(master);
            setenv("HALVEX_CONSOLE", slave_name.c_str(), 1);
            setenv("TERM", "xterm-256color", 1);
            static char name[] = "idle-door";
            static char* argv[] = {name, nullptr};
            pc::host::Run(1, argv, IdleDoor);
        }
        close(slave);
        int status = 0;
        rusage usage{};
        char buffer[4096];
        for (;;) {
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, 50) > 0 && read(master, buffer, sizeof buffer) <= 0) {
            }
            if (wait4(pid, &status, WNOHANG, &usage) == pid) break;
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double cpu = bench_support::CpuSeconds(usage);
        close(master);
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
    }
}
BENCHMARK(IdleCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
