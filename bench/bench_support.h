// What the benchmarks share: the generators' random numbers (a xorshift with
// the generator's own seed, so each stream stays the same from run to run)
// and a reporter that prints the usual table, then two benchmarks' byte
// rates and their ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <functional>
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
    }

private:
    std::string first_, second_;
    std::function<void(double, double)> print_;
    double first_bps_ = 0;
    double second_bps_ = 0;
};

}  // namespace bench_support
