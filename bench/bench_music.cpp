// The music player on the host: CPU while a 10-second tune plays (the waits
// must sleep, not spin), and how closely the WAV output's tone edges follow
// the PC clock of the door's own tone starts and stops.
//
// Each run forks a door process on the real host back-end (no console,
// HALVEX_SOUND=wav:...), which plays the tune with Background on through a
// ToneProc that notes the PC clock of every start and stop before making it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "platform/host/host.h"
#include "platform/machine.h"
#include "viewer/door_state.h"
#include "viewer/music.h"

namespace {

// 19 quarter notes at 120 a minute and a rest: 9.98 seconds, staccato and
// normal notes, a legato run, so there are starts, stops and changes of tone.
constexpr const char* kTune = "MBT120L4CDEFMSGAB>C<MNP4BAGMLFEDMNCEGEC";

std::string times_path;
FILE* times = nullptr;

void NotingToneProc(uint16_t frequency, uint16_t milliseconds) {
    std::fprintf(times, "%.4f %u %u\n", static_cast<double>(pc::detail::PcNanos()) / 1e6, frequency, milliseconds);
    DefaultToneProc(frequency, milliseconds);
}

void Door() {
    ResetDoorState();
    MusicInit();
    ToneProc = NotingToneProc;
    times = std::fopen(times_path.c_str(), "w");
    PlayMusic(kTune);
    std::fclose(times);
}

std::vector<int16_t> ReadSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s;
    for (std::size_t i = 44; i + 1 < b.size(); i += 2)
        s.push_back(static_cast<int16_t>(static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8));
    return s;
}

// Milliseconds at which the sound starts or stops, or changes its period.
std::vector<double> Edges(const std::vector<int16_t>& s) {
    std::vector<double> edges;
    bool on = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool now = s[i] != 0;
        if (now != on) edges.push_back(static_cast<double>(i) / 44.1);
        on = now;
    }
    if (on) edges.push_back(static_cast<double>(s.size()) / 44.1);
    return edges;
}

void BM_TenSecondTune(benchmark::State& state) {
    std::string dir = "/tmp/halvex_bench_music_" + std::to_string(getpid());
    std::string wav = dir + ".wav";
    times_path = dir + ".times";
    for (auto _ : state) {
        timespec t0{}, t1{};
        clock_gettime(CLOCK_MONOTONIC, &t0);
        pid_t child = fork();
        if (child == 0) {
            setenv("HALVEX_SOUND", ("wav:" + wav).c_str(), 1);
            setenv("HALVEX_CONSOLE", "none", 1);
            setenv("HALVEX_TIMESCALE", "1", 1);
            char name[] = "bench_music";
            char* argv[] = {name, nullptr};
            pc::host::Run(1, argv, Door);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        clock_gettime(CLOCK_MONOTONIC, &t1);
        double wall = static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9;
        double cpu = bench_support::CpuSeconds(usage);
        state.counters["wall_s"] = wall;
        state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;

        // The door's starts and stops (frequency 0), in PC ms; only the
        // moments where what sounds changes make an edge in the file.
        std::ifstream in(times_path);
        struct Call {
            double at_ms;
            unsigned hz;
            unsigned length_ms;
        };
        std::vector<Call> calls;
        Call c{};
        while (in >> c.at_ms >> c.hz >> c.length_ms) calls.push_back(c);
        std::vector<double> door_edges;
        unsigned sounding = 0;
        // Against the written schedule (each call at the sum of the lengths
        // before it): how far the sleeps' overshoot lets the tune drift.
        double ideal = calls.empty() ? 0 : calls.front().at_ms, drift = 0;
        for (const Call& call : calls) {
            if ((sounding != 0) != (call.hz != 0)) door_edges.push_back(call.at_ms);
            sounding = call.hz;
            drift = std::max(drift, std::fabs(call.at_ms - ideal));
            ideal += call.length_ms;
        }
        std::vector<double> wav_edges = Edges(ReadSamples(wav));
        double worst = 0;
        std::size_t n = std::min(door_edges.size(), wav_edges.size());
        for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(wav_edges[i] - door_edges[i]));
        state.counters["edges"] = static_cast<double>(n);
        state.counters["edges_missing"] =
            static_cast<double>(door_edges.size()) - static_cast<double>(wav_edges.size());
        state.counters["edge_error_max_ms"] = worst;
        state.counters["schedule_drift_max_ms"] = drift;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the door process failed");
    }
    std::remove(wav.c_str());
    std::remove(times_path.c_str());
}
BENCHMARK(BM_TenSecondTune)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
