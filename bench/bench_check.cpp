// halvex-check over a gallery of 100,000 entries, as a whole process: 100
// category list files of 1,000 pictures each, the pictures in 100
// directories of 1,000 small ANSI files (colour changes, a blank row, a
// SAUCE record). The lists name them as DOS lists do, in upper case with
// "\", while the files are in lower case, so every name goes through the
// DOS layer's lookup without regard to case, as on a real board. The
// gallery is built once, before the timing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_process.h"

namespace {

constexpr int kLists = 100;
constexpr int kPicturesPerList = 1000;

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// A small picture of the kind real galleries hold.
std::string Picture(int n) {
    std::string art;
    for (int row = 0; row < 8; ++row) {
        for (int cell = 0; cell < 10; ++cell)
            art += "\x1b[0;1;3" + std::to_string(1 + (n + row + cell) % 7) + "m\xdb\xdb";
        art += "\r\n";
        if (row == 3) art += "\r\n";
    }
    return art +
           "\x1a"
           "SAUCE00Picture " +
           std::to_string(n);
}

struct BigGallery {
    std::string root;
    BigGallery() {
        char pattern[] = "/tmp/halvex-bench-check-XXXXXX";
        root = mkdtemp(pattern);
        std::ofstream category(root + "/category.dat", std::ios::binary);
        for (int l = 0; l < kLists; ++l) {
            const std::string dir = "art" + std::to_string(l);
            const std::string list = "list" + std::to_string(l) + ".lst";
            std::filesystem::create_directories(root + "/" + dir);
            category << Upper(list) << ",Category " << l << ",0\r\n";
            std::ofstream out(root + "/" + list, std::ios::binary);
            for (int p = 0; p < kPicturesPerList; ++p) {
                const std::string name = "pic" + std::to_string(p) + ".ans";
                std::ofstream(root + "/" + dir + "/" + name, std::ios::binary) << Picture(l * kPicturesPerList + p);
                out << Upper(dir) << "\\" << Upper(name) << ",Picture " << p << " of category " << l << ",0\r\n";
            }
        }
    }
    ~BigGallery() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void BM_CheckHundredThousandEntries(benchmark::State& state) {
    static BigGallery gallery;
    // The pictures' blank rows are problems under the classic rules.
    bench_support::TimeProcess(state, HALVEX_CHECK_BIN, {gallery.root}, 1);
    state.counters["entries"] = kLists * kPicturesPerList;
}
BENCHMARK(BM_CheckHundredThousandEntries)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
