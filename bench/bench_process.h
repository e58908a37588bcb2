// One run of one of the door's tools as a whole process, as a sysop runs it:
// its wall time from fork to its end and its own CPU time (from wait4), with
// standard output and error thrown away. The minimum and median of a series
// of runs are what the tool benchmarks report.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench_support {

struct ProcessRun {
    int exit_code = -1;
    double wall_s = 0;
    double cpu_s = 0;
};

inline double NowSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A child's CPU time, user and system, from what wait4 reported.
inline double CpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline ProcessRun RunProcess(const std::string& program, const std::vector<std::string>& words,
                             const std::map<std::string, std::string>& env = {}) {
    ProcessRun run;
    const double start = NowSeconds();
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<std::string> copy = words;
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (std::string& w : copy) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    rusage usage{};
    int status = 0;
    wait4(pid, &status, 0, &usage);
    run.wall_s = NowSeconds() - start;
    run.cpu_s = CpuSeconds(usage);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Runs the tool once per iteration, the iteration's time being the run's wall
// time, and records the lowest and median wall and CPU times as counters
// (milliseconds). A run with another exit code than `expected` stops the
// benchmark with an error.
inline void TimeProcess(benchmark::State& state, const std::string& program, const std::vector<std::string>& words,
                        int expected, const std::map<std::string, std::string>& env = {}) {
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        ProcessRun run = RunProcess(program, words, env);
        if (run.exit_code != expected) {
            state.SkipWithError(("exit code " + std::to_string(run.exit_code)).c_str());
            return;
        }
        state.SetIterationTime(run.wall_s);
        wall.push_back(run.wall_s);
        cpu.push_back(run.cpu_s);
    }
    if (wall.empty()) return;
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["wall_ms_min"] = wall.front() * 1e3;
    state.counters["wall_ms_median"] = wall[wall.size() / 2] * 1e3;
    state.counters["cpu_ms_min"] = cpu.front() * 1e3;
    state.counters["cpu_ms_median"] = cpu[cpu.size() / 2] * 1e3;
}

}  // namespace bench_support
