// halvex-render --png of a 1,000-row picture, as a whole process: 80 cells a
// row, each with a colour change of its own and a shade or block glyph, so
// the window is full and every cell differs from its neighbours. The
// picture is written once, before the timing; the PNG goes to a scratch
// directory.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_process.h"
#include "bench_support.h"

namespace {

constexpr int kRows = 1000;

struct TallPicture {
    std::string dir;
    TallPicture() {
        char pattern[] = "/tmp/halvex-bench-png-XXXXXX";
        dir = mkdtemp(pattern);
        bench_support::Rng rng{0x9e3779b97f4a7c15ull};
        const char glyphs[] = {'\xb0', '\xb1', '\xb2', '\xdb', '\xdc', '\xdf', 'A', ' '};
        std::string art;
        for (int row = 0; row < kRows; ++row) {
            for (int cell = 0; cell < 80; ++cell)
                art += "\x1b[0;" + std::to_string(30 + rng.Below(8)) + ";" + std::to_string(40 + rng.Below(8)) + "m" +
                       glyphs[rng.Below(8)];
            if (row + 1 < kRows) art += "\x1b[" + std::to_string(row + 2 > kRows ? kRows : row + 2) + ";1H";
        }
        std::ofstream(dir + "/tall.ans", std::ios::binary) << art;
    }
    ~TallPicture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_RenderPngThousandRows(benchmark::State& state) {
    static TallPicture picture;
    bench_support::TimeProcess(
        state, HALVEX_RENDER_BIN,
        {"--rows", std::to_string(kRows), "--png", picture.dir + "/tall.png", picture.dir + "/tall.ans"}, 0);
}
BENCHMARK(BM_RenderPngThousandRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
