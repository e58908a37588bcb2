// halvex-gallery over a tree of 10,000 pictures, as a whole process: 100
// folders of 100 small ANSI files, each with a SAUCE record, and a
// FILE_ID.DIZ per folder. Timed twice: a tree with no lists yet (every line
// to add), and the same tree once its lists are written (every picture
// matched against its line, nothing to change). Beside them, `find | xargs
// cat` of the same files: the cost of merely reading every byte of the tree,
// which the tool (reading only the last 128 bytes of each) should stay near.
// The trees are built once, before the timing.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_process.h"

namespace {

constexpr int kFolders = 100;
constexpr int kPicturesPerFolder = 100;

std::string Padded(std::string text, std::size_t bytes) {
    text.resize(bytes, ' ');
    return text;
}

std::string Picture(int n) {
    std::string art;
    for (int row = 0; row < 8; ++row) {
        for (int cell = 0; cell < 10; ++cell)
            art += "\x1b[0;1;3" + std::to_string(1 + (n + row + cell) % 7) + "m\xdb\xdb";
        art += "\r\n";
    }
    std::string record = "SAUCE00" + Padded("Picture " + std::to_string(n), 35) + Padded("An Artist", 20) +
                         Padded("A Group", 20) + "20270101";
    record += std::string("\0\0\0\0\x01\x01\x50\0\x08\0\0\0\0\0\0\0", 16);
    record += std::string(22, '\0');
    return art + "\x1a" + record;
}

struct Tree {
    std::string root;
    explicit Tree(bool listed) {
        char pattern[] = "/tmp/halvex-bench-gallery-XXXXXX";
        root = mkdtemp(pattern);
        for (int f = 0; f < kFolders; ++f) {
            const std::string dir = root + "/pack" + std::to_string(f);
            std::filesystem::create_directories(dir);
            std::ofstream(dir + "/FILE_ID.DIZ", std::ios::binary) << "Pack " << f << "\r\n";
            for (int p = 0; p < kPicturesPerFolder; ++p)
                std::ofstream(dir + "/pic" + std::to_string(p) + ".ans", std::ios::binary)
                    << Picture(f * kPicturesPerFolder + p);
        }
        if (listed) bench_support::RunProcess(HALVEX_GALLERY_BIN, {"--write", root});
    }
    ~Tree() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void BM_GalleryTenThousandNewPictures(benchmark::State& state) {
    static Tree tree(false);
    bench_support::TimeProcess(state, HALVEX_GALLERY_BIN, {tree.root}, 1);
    state.counters["pictures"] = kFolders * kPicturesPerFolder;
}
BENCHMARK(BM_GalleryTenThousandNewPictures)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_GalleryTenThousandListedPictures(benchmark::State& state) {
    static Tree tree(true);
    bench_support::TimeProcess(state, HALVEX_GALLERY_BIN, {tree.root}, 0);
    state.counters["pictures"] = kFolders * kPicturesPerFolder;
}
BENCHMARK(BM_GalleryTenThousandListedPictures)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_FindXargsCatTenThousandPictures(benchmark::State& state) {
    static Tree tree(false);
    bench_support::TimeProcess(state, "/bin/sh", {"-c", "find \"$0\" -type f | xargs cat >/dev/null", tree.root}, 0);
    state.counters["pictures"] = kFolders * kPicturesPerFolder;
}
BENCHMARK(BM_FindXargsCatTenThousandPictures)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
