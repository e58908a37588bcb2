// The local ANSI interpreter against libvterm on the same generated ANSI-art
// stream, in the same run: bytes per second of each and their ratio; and
// the interpreter counting the window's scrolls, as it does for paging.
//
//   bench_emulation [benchmark flags]        runs both and prints the ratio
//   bench_emulation --write-stream FILE N    writes N bytes of the stream
//                                            (render_vs_vterm.sh uses it)
//
// The stream is what BBS art looks like: block and shade glyphs, box
// drawing, short runs between colour changes, cursor-forward for spacing,
// CR LF line ends, now and then a position, a save and restore, a clear to
// end of line, and lines that fill all 80 columns and wrap. It is generated
// here from a fixed seed; no third-party art is shipped. It leaves out bytes
// 80h-9Fh, which libvterm in 8-bit mode would take as C1 controls and which
// art rarely uses anyway.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "bench_support.h"
#include "door/io/current_attr.h"
#include "door/io/local_ansi.h"
#include "platform/host/host.h"
#include "platform/pc.h"
#include "viewer/door_state.h"

namespace {

constexpr int kRows = 23;
constexpr int kColumns = 80;
constexpr std::size_t kStreamBytes = 1 << 20;

using bench_support::Rng;

const uint8_t kBlocks[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDB, 0xDB, 0xDC, 0xDC, 0xDF, 0xDF, 0xDD, 0xDE, ' ', ' '};
const uint8_t kBoxes[] = {0xC4, 0xCD, 0xB3, 0xBA, 0xDA, 0xBF, 0xC0, 0xD9, 0xC9,
                          0xBB, 0xC8, 0xBC, 0xC3, 0xB4, 0xFE, 0xF9, 0xFA};
const char* const kWords[] = {"the", "BBS", "ansi", "art", "by", "Halvex", "greets", "to", "all", "dudes", "1996"};

void AppendColour(std::string& out, Rng& rng) {
    static const char* const kFore[] = {"30", "31", "32", "33", "34", "35", "36", "37"};
    static const char* const kBack[] = {"40", "41", "42", "43", "44", "45", "46", "47"};
    out += "\x1b[";
    switch (rng.Below(4)) {
    case 0:  // a full reset form, as drawing programs write it
        out += "0;";
        if (rng.Below(2)) out += "1;";
        out += kFore[rng.Below(8)];
        out += ';';
        out += kBack[rng.Below(8)];
        break;
    case 1: out += kFore[rng.Below(8)]; break;
    case 2:
        out += "1;";
        out += kFore[rng.Below(8)];
        break;
    default:
        out += kFore[rng.Below(8)];
        out += ';';
        out += kBack[rng.Below(8)];
        break;
    }
    out += 'm';
}

void AppendLine(std::string& out, Rng& rng) {
    int column = 1;
    const int width = rng.Below(5) == 0 ? kColumns : 40 + rng.Below(40);  // some lines fill the row and wrap
    while (column <= width) {
        int kind = rng.Below(20);
        if (kind < 5) {
            AppendColour(out, rng);
            continue;
        }
        int room = width - column + 1;
        if (kind == 5 && room > 2) {  // spacing by cursor-forward
            int n = 1 + rng.Below(std::min(room - 1, 12));
            out += "\x1b[" + std::to_string(n) + "C";
            column += n;
            continue;
        }
        int run = std::min(room, 1 + rng.Below(12));
        if (kind < 15) {
            for (int i = 0; i < run; ++i) out += static_cast<char>(kBlocks[rng.Below(sizeof kBlocks)]);
        } else if (kind < 18) {
            uint8_t box = kBoxes[rng.Below(sizeof kBoxes)];
            for (int i = 0; i < run; ++i) out += static_cast<char>(box);
        } else {
            std::string word = kWords[rng.Below(sizeof kWords / sizeof kWords[0])];
            run = std::min<int>(room, static_cast<int>(word.size()) + 1);
            out.append((word + " ").substr(0, static_cast<std::size_t>(run)));
        }
        column += run;
    }
    if (width < kColumns) {
        if (rng.Below(8) == 0) out += "\x1b[K";
        out += "\r\n";
    }
}

std::string GenerateStream(std::size_t bytes) {
    Rng rng{0x9E3779B97F4A7C15ull};
    std::string out;
    out.reserve(bytes + 4096);
    while (out.size() < bytes) {
        out += "\x1b[0m\x1b[2J";  // each picture starts on a cleared screen
        int lines = 20 + rng.Below(60);
        for (int i = 0; i < lines && out.size() < bytes; ++i) {
            switch (rng.Below(30)) {
            case 0:
                out += "\x1b[" + std::to_string(1 + rng.Below(kRows)) + ";" + std::to_string(1 + rng.Below(kColumns)) +
                       "H";
                break;
            case 1:
                out += "\x1b[s\x1b[" + std::to_string(1 + rng.Below(5)) + "A";
                AppendColour(out, rng);
                out += "\xdb\xdb\x1b[u";
                break;
            default: break;
            }
            AppendLine(out, rng);
        }
    }
    out.resize(bytes);
    return out;
}

const std::string& Stream() {
    static const std::string stream = GenerateStream(kStreamBytes);
    return stream;
}

void FreshConsole() {
    pc::ConWindow(1, 1, kColumns, kRows);
    CurrentAttr = 0x07;
    pc::ConClrScr();
    LocalAnsi = LocalAnsiState{};
}

void BM_LocalEmulation(benchmark::State& state) {
    const std::string& s = Stream();
    FreshConsole();
    for (auto _ : state) {
        LocalWriteBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        benchmark::DoNotOptimize(pc::VideoMemory(pc::kColorVideoSegment)[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_LocalEmulation)->Unit(benchmark::kMillisecond);

// The same stream with the window's scrolls counted, as paging counts them
// while a picture is sent (no stop is ever due).
void BM_LocalEmulationCountingScrolls(benchmark::State& state) {
    const std::string& s = Stream();
    FreshConsole();
    for (auto _ : state) {
        LocalWriteBytesUntil(reinterpret_cast<const uint8_t*>(s.data()), s.size(), UINT32_MAX);
        benchmark::DoNotOptimize(pc::VideoMemory(pc::kColorVideoSegment)[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
    state.counters["scrolls"] = static_cast<double>(LocalAnsi.Scrolls);
}
BENCHMARK(BM_LocalEmulationCountingScrolls)->Unit(benchmark::kMillisecond);

void BM_Libvterm(benchmark::State& state) {
    const std::string& s = Stream();
    VTerm* vt = vterm_new(kRows, kColumns);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        vterm_input_write(vt, s.data(), s.size());
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
        benchmark::DoNotOptimize(cell.chars[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
    vterm_free(vt);
}
BENCHMARK(BM_Libvterm)->Unit(benchmark::kMillisecond);

int saved_argc = 0;
char** saved_argv = nullptr;

void BenchProgram() {
    ResetDoorState();
    pc::ConTakeOver();  // nothing goes to the terminal as plain lines
    benchmark::Initialize(&saved_argc, saved_argv);
    bench_support::RatioReporter reporter("BM_LocalEmulation", "BM_Libvterm", [](double local_bps, double vterm_bps) {
        std::printf("local emulation %.1f MB/s, libvterm %.1f MB/s, ratio %.2fx (target 10x)\n", local_bps / 1e6,
                    vterm_bps / 1e6, local_bps / vterm_bps);
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

int WriteStream(const char* path, const char* count) {
    std::size_t bytes = std::strtoull(count, nullptr, 10);
    std::string s = GenerateStream(bytes);
    FILE* f = std::fopen(path, "wb");
    if (!f || std::fwrite(s.data(), 1, s.size(), f) != s.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "bench_emulation: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write-stream") == 0) return WriteStream(argv[2], argv[3]);
    saved_argc = argc;
    saved_argv = argv;
    pc::host::Run(argc, argv, BenchProgram, pc::host::RunOptions{kRows, /*headless=*/true});
}
