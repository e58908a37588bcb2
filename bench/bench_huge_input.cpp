// Inputs that must not keep a reader of pictures going, through
// `halvex-render --door` (the display's own reading, under
// HALVEX_PICTURES=whole, where a line is kept whole):
//
// - BM_SixteenMiBPicture: a picture of 16 MiB of ordinary rows, the most the
//   door shows, the yardstick;
// - BM_SparsePictureAgainstSixteenMiB: a sparse file of 8 GiB with no CR in
//   it, in rounds against the 16 MiB picture: the ratio of their times;
// - BM_DevZeroAgainstSixteenMiB: /dev/zero the same way.
//
// Bound: each ratio's median stays under kBoundRatio, else the benchmark
// reports an error: a reader that goes past the cap takes seconds where the
// yardstick takes a fraction of one.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench_process.h"
#include "bench_session.h"
#include "bench_support.h"

namespace {

constexpr double kBoundRatio = 3.0;
const std::map<std::string, std::string> kWhole = {{"HALVEX_PICTURES", "whole"}};

std::string sixteen_mib, sparse;

double RenderSeconds(const std::string& file) {
    return bench_support::RunProcess(HALVEX_RENDER_BIN, {"--door", file}, kWhole).wall_s;
}

void BM_SixteenMiBPicture(benchmark::State& state) {
    bench_support::TimeProcess(state, HALVEX_RENDER_BIN, {"--door", sixteen_mib}, 0, kWhole);
}
BENCHMARK(BM_SixteenMiBPicture)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void AgainstSixteenMiB(benchmark::State& state, const std::string& file) {
    bench_support::PairedRatio(
        state, [&] { return RenderSeconds(file); }, [] { return RenderSeconds(sixteen_mib); });
    if (state.counters["ratio_median"] > kBoundRatio)
        state.SkipWithError(
            ("took " + std::to_string(state.counters["ratio_median"].value) + " times as long as the 16 MiB picture")
                .c_str());
}

void BM_SparsePictureAgainstSixteenMiB(benchmark::State& state) { AgainstSixteenMiB(state, sparse); }
BENCHMARK(BM_SparsePictureAgainstSixteenMiB)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_DevZeroAgainstSixteenMiB(benchmark::State& state) { AgainstSixteenMiB(state, "/dev/zero"); }
BENCHMARK(BM_DevZeroAgainstSixteenMiB)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = bench_session::MakeScratch("halvex-bench-huge");
    sixteen_mib = dir + "/ROWS.ANS";
    sparse = dir + "/SPARSE.ANS";
    {
        std::string row;
        for (int i = 0; i < 80; ++i) row += "\x1b[1;3" + std::to_string(1 + i % 7) + "m\xdb";
        row += "\r\n";
        std::ofstream out(sixteen_mib, std::ios::binary);
        for (std::size_t written = 0; written + row.size() <= (std::size_t{16} << 20); written += row.size())
            out << row;
    }
    const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, off_t{8} << 30) != 0) return 1;
    close(fd);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
