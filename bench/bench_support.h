// What the benchmarks share: the generators' random numbers (a xorshift with
// the generator's own seed, so each stream stays the same from run to run)
// and a reporter that prints the usual table, then two benchmarks' byte
// rates and their ratio, and a ratio timed in rounds of both back to back.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

struct Rng {
    uint64_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

// A ratio of two timings taken in rounds, each round timing both back to
// back, so that a machine whose load changes while the benchmarks run
// slows both sides of a round alike. Records the median, lowest and
// highest ratio of the rounds as counters of the benchmark.
// Samples sorted in ascending order: the one at fraction q (0 the lowest,
// 1 the highest) of the way through them.
inline double Quantile(const std::vector<double>& sorted, double q) {
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
}

// The rounds' ratios as counters: median, lowest and highest (named
// `prefix`_median and so on).
inline void RecordRatios(benchmark::State& state, std::vector<double> ratios, const std::string& prefix = "ratio") {
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    state.counters[prefix + "_median"] = ratios[ratios.size() / 2];
    state.counters[prefix + "_lowest"] = ratios.front();
    state.counters[prefix + "_highest"] = ratios.back();
}

template <typename Numerator, typename Denominator>
void PairedRatio(benchmark::State& state, Numerator seconds_numerator, Denominator seconds_denominator) {
    std::vector<double> ratios;
    for (auto _ : state) {
        double n = seconds_numerator();
        double d = seconds_denominator();
        if (d > 0) ratios.push_back(n / d);
    }
    RecordRatios(state, std::move(ratios));
}

// The counters PairedRatio recorded for the benchmark whose name starts
// with `name`, kept as the runs are reported.
struct PairedFigures {
    double median = 0, lowest = 0, highest = 0;
    // Every counter of the run, for a benchmark that records more than one
    // set of rounds.
    std::map<std::string, double> counters;
    bool Have() const { return median > 0; }
    void Take(const benchmark::BenchmarkReporter::Run& run, const std::string& name) {
        if (run.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration) return;
        if (run.benchmark_name().rfind(name, 0) != 0) return;
        auto get = [&](const char* key) {
            auto it = run.counters.find(key);
            return it == run.counters.end() ? 0.0 : it->second.value;
        };
        for (const auto& [key, counter] : run.counters) counters[key] = counter.value;
        median = get("ratio_median");
        lowest = get("ratio_lowest");
        highest = get("ratio_highest");
    }
};

// Keeps the bytes-per-second figures of the benchmarks whose names start
// with `first` and `second`; once all have run, `print` gets both (only
// when both ran).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string first, std::string second, std::function<void(double, double)> print)
        : first_(std::move(first)), second_(std::move(second)), print_(std::move(print)) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            for (Paired& p : paired_) p.figures.Take(run, p.name);
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end() || run.run_type != Run::RT_Iteration) continue;
            std::string name = run.benchmark_name();
            if (name.rfind(first_, 0) == 0) first_bps_ = it->second.value;
            if (name.rfind(second_, 0) == 0) second_bps_ = it->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (first_bps_ > 0 && second_bps_ > 0) print_(first_bps_, second_bps_);
        for (const Paired& p : paired_)
            if (p.figures.Have()) p.print(p.figures);
    }
    // Also keeps the PairedRatio figures of the benchmark named so, and
    // gives them to `print` at the end (as many as are asked for).
    void AlsoPaired(std::string name, std::function<void(const PairedFigures&)> print) {
        paired_.push_back({std::move(name), std::move(print), {}});
    }

private:
    struct Paired {
        std::string name;
        std::function<void(const PairedFigures&)> print;
        PairedFigures figures;
    };
    std::vector<Paired> paired_;
    std::string first_, second_;
    std::function<void(double, double)> print_;
    double first_bps_ = 0;
    double second_bps_ = 0;
};

}  // namespace bench_support
