// The viewer's speed, in one run on the host back-end:
//
// - BM_LocalEmulation: the bytes of a 1 MB picture's showing through the
//   local ANSI emulation alone (the sysop's screen), bytes per second. The
//   bytes are those the door sends for one showing, recorded from the
//   caller's side once before the runs: the clear screens, the "Reading"
//   line, the picture's lines with the colour reset and CR LF the door puts
//   after each, the closing prompt. The door gives its local screen the
//   same bytes (and draws its status area besides), so both sides of every
//   ratio below work on the same bytes;
// - BM_PictureToLoopbackCaller: the same picture shown by ViewAnsiFile to a
//   caller on an unpaced loopback TCP connection (fd: line, raw): the
//   existence test, the shared open, the lock, reading into memory, and the
//   display loop through both screens (emulation, status area, serial
//   driver, UART, line, socket writes); the caller drains the socket on a
//   thread of its own. The ratio of the two is printed (target: at least 1/4);
// - BM_PictureAgainstEmulation: that ratio in rounds that each time the
//   emulation alone and then the picture to the caller, back to back: the
//   median of the rounds' ratios, and the lowest and highest;
// - BM_BigPictureAgainstEmulation: a 16 MB picture shown to the same
//   caller, timed until the caller has the last byte, in rounds with the
//   emulation alone of the bytes the door sends for it (recorded as above):
//   its time over the door's;
// - BM_BigPictureSideBySide: the same picture in rounds of three, side by
//   side: `cat` of the file into a loopback TCP connection of its own until
//   its reader has the last byte, halvex-render (a whole process) of the
//   bytes the door sends for it, and the door showing it to the caller:
//   cat's time over the door's (target: at least 1/5, the door within 5x of
//   cat) and halvex-render's over the door's (target: at least 1/2), with
//   each one's median time;
// - BM_PictureLocalSession: the same display in a local session (no line),
//   which shows what the caller's line adds;
// - BM_PagedAgainstUnpaged: the picture's lines sent to that caller with
//   HALVEX_PAGING=on (the caller's C at the first pause, so the rest goes on
//   without pausing while the door watches for the caller's Esc) against
//   the same with paging off, in rounds of both back to back: the median of
//   the rounds' ratios of paging off's time over paging on's;
// - BM_MenuPage/N: one page of a list of N entries (ten moves and a page
//   change), the time of the list's reading taken out, for N from 1,000 to
//   100,000: flat when drawing and moving never walk the list.
//
// The picture and the lists are generated here (no third-party art) in a
// scratch directory that is the door's current directory.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/loopback.h"
#include "bench_process.h"
#include "bench_session.h"
#include "bench_support.h"
#include "door/io/dual_output.h"
#include "door/io/local_ansi.h"
#include "door/io/paging.h"
#include "door/io/serial.h"
#include "door/session/session.h"
#include "platform/host/host.h"
#include "platform/pc.h"
#include "viewer/display.h"
#include "viewer/door_state.h"
#include "viewer/menu.h"

namespace {

constexpr std::size_t kPictureBytes = 1 << 20;
const char* const kPicture = "BIG.ANS";
// Within the 16 MiB the door reads of a picture.
constexpr std::size_t kBigPictureBytes = 16'000'000;
const char* const kBigPicture = "BIG16.ANS";
// The bytes the door sends for it, as a file for halvex-render.
const char* const kBigPictureSent = "SENT16.ANS";

using bench_support::Rng;

// Lines of shade and block art with colour changes, 79 columns at most, CR
// LF between them, no blank lines and no music.
std::string MakePicture(std::size_t bytes = kPictureBytes) {
    static const char kGlyphs[] = "\xB0\xB1\xB2\xDB\xDB\xDC\xDF\xDD\xDE ";
    Rng rng{0x2545F4914F6CDD1Dull};
    std::string out;
    while (out.size() < bytes) {
        int columns = 0;
        while (columns < 79) {
            out += "\x1b[" + std::to_string(rng.Below(2)) + ";3" + std::to_string(rng.Below(8)) + ";4" +
                   std::to_string(rng.Below(8)) + "m";
            int run = std::min(79 - columns, 1 + rng.Below(12));
            for (int i = 0; i < run; ++i) out += kGlyphs[rng.Below(sizeof kGlyphs - 1)];
            columns += run;
        }
        out += "\r\n";
    }
    return out;
}

void WriteFile(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

std::string ListName(int entries) {
    std::string name = "L";
    return (name += std::to_string(entries)) += ".LST";
}

void MakeList(int entries) {
    std::string bytes;
    for (int i = 1; i <= entries; ++i)
        bytes += "PIC" + std::to_string(i) + ".ANS,Picture number " + std::to_string(i) + " of the list,0\r\n";
    WriteFile(ListName(entries), bytes);
}

// The caller's end of the connection, drained by a thread of its own, which
// also counts the NULs it gets: a round that must last until the caller has
// everything sends one after the picture (no picture here has any).
int caller_fd = -1;
std::atomic<uint64_t> caller_bytes{0};
std::atomic<uint64_t> caller_nuls{0};
// Where the caller keeps what it receives while a showing is recorded.
std::mutex recording_mutex;
std::string* recording = nullptr;

void Drain() {
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(caller_fd, buffer, sizeof buffer);
        if (n <= 0) return;
        {
            std::lock_guard<std::mutex> lock(recording_mutex);
            if (recording) recording->append(buffer, static_cast<std::size_t>(n));
        }
        // As fast as cat's reader, which only counts: a picture has no NULs.
        const char* const end = buffer + n;
        for (const char* p = buffer;
             (p = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)))); ++p)
            ++caller_nuls;
        caller_bytes += static_cast<uint64_t>(n);
    }
}

void CallerSends(const std::string& keys) {
    std::size_t done = 0;
    while (done < keys.size()) {
        ssize_t n = write(caller_fd, keys.data() + done, keys.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
    }
}

void FreshScreen() {
    pc::ConWindow(1, 1, 80, 23);
    CurrentAttr = 0x07;
    pc::ConClrScr();
    LocalAnsi = LocalAnsiState{};
}

const std::string& Picture() {
    static const std::string picture = MakePicture();
    return picture;
}

const std::string& BigPicture() {
    static const std::string picture = MakePicture(kBigPictureBytes);
    return picture;
}

// The picture shown to the caller, until the caller has its last byte.
void ShowUntilTheCallerHasIt(const char* picture) {
    const uint64_t nuls_before = caller_nuls;
    CallerSends(" ");  // the key for the closing prompt, typed ahead
    ViewAnsiFile(picture);
    ComSendChar(0);
    // A millisecond at a time: the caller's thread wakes nothing in the
    // door, and Idle would sleep to the next tick (55 ms) however soon the
    // last byte arrives.
    while (caller_nuls == nuls_before) pc::IdleUntil(pc::PcMillis() + 1);
}

// Everything the door sends for one showing of the picture.
std::string RecordShowing(const char* picture) {
    std::string bytes;
    {
        std::lock_guard<std::mutex> lock(recording_mutex);
        recording = &bytes;
    }
    ShowUntilTheCallerHasIt(picture);
    {
        std::lock_guard<std::mutex> lock(recording_mutex);
        recording = nullptr;
    }
    bytes.pop_back();  // the NUL that marked the end
    return bytes;
}

const std::string& PictureAsSent() {
    static const std::string bytes = RecordShowing(kPicture);
    return bytes;
}

const std::string& BigPictureAsSent() {
    static const std::string bytes = RecordShowing(kBigPicture);
    return bytes;
}

void Emulate(const std::string& s) {
    LocalWriteBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    benchmark::DoNotOptimize(pc::VideoMemory(pc::kColorVideoSegment)[0]);
}

void EmulatePicture() { Emulate(PictureAsSent()); }

void ShowPictureToCaller() {
    CallerSends(" ");  // the key for the closing prompt, typed ahead
    ViewAnsiFile(kPicture);
}

template <typename Body>
double SecondsOf(Body body) {
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The CPU time of the door's own thread (the caller drains on another).
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The 16 MB picture to the caller, until the caller has its last byte.
double SecondsOfBigPictureToCaller() {
    return SecondsOf([] { ShowUntilTheCallerHasIt(kBigPicture); });
}

// `cat` of the 16 MB picture into a loopback TCP connection, until its
// reader has the last byte.
double SecondsOfCatThroughSocket() {
    int writer = -1, reader = -1;
    if (!test_support::LoopbackPair(writer, reader, /*close_on_exec=*/true)) return 0;
    std::atomic<std::size_t> got{0};
    std::thread drain([&] {
        char buffer[1 << 16];
        for (;;) {
            ssize_t n = read(reader, buffer, sizeof buffer);
            if (n <= 0) return;
            got += static_cast<std::size_t>(n);
        }
    });
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(writer, 1);
        execlp("cat", "cat", kBigPicture, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(writer);
    drain.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    waitpid(pid, nullptr, 0);
    close(reader);
    return got == BigPicture().size() ? seconds : 0;
}

void BM_LocalEmulation(benchmark::State& state) {
    PictureAsSent();
    FreshScreen();
    for (auto _ : state) EmulatePicture();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PictureAsSent().size()));
}
BENCHMARK(BM_LocalEmulation)->Unit(benchmark::kMillisecond);

void BM_PictureToLoopbackCaller(benchmark::State& state) {
    FreshScreen();
    uint64_t sent_before = caller_bytes;
    for (auto _ : state) ShowPictureToCaller();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PictureAsSent().size()));
    state.counters["caller_MB"] = static_cast<double>(caller_bytes - sent_before) / 1e6;
}
BENCHMARK(BM_PictureToLoopbackCaller)->Unit(benchmark::kMillisecond);

// Bytes per second of the picture to the caller over those of the
// emulation alone is the emulation's time over the display's.
void BM_PictureAgainstEmulation(benchmark::State& state) {
    PictureAsSent();
    FreshScreen();
    bench_support::PairedRatio(
        state, [] { return SecondsOf(EmulatePicture); }, [] { return SecondsOf(ShowPictureToCaller); });
}
BENCHMARK(BM_PictureAgainstEmulation)->Iterations(21)->Unit(benchmark::kMillisecond);

// The door's bytes per second over the emulation's, and over cat's, are
// their times over the door's.
void BM_BigPictureAgainstEmulation(benchmark::State& state) {
    BigPictureAsSent();
    FreshScreen();
    bench_support::PairedRatio(
        state, [] { return SecondsOf([] { Emulate(BigPictureAsSent()); }); }, SecondsOfBigPictureToCaller);
}
BENCHMARK(BM_BigPictureAgainstEmulation)->Iterations(11)->Unit(benchmark::kMillisecond);

void BM_BigPictureSideBySide(benchmark::State& state) {
    WriteFile(kBigPictureSent, BigPictureAsSent());
    const std::string render = HALVEX_RENDER_BIN;
    std::vector<double> cat_ratios, render_ratios, door_s, door_cpu_s, cat_s, render_s;
    for (auto _ : state) {
        const double cat = SecondsOfCatThroughSocket();
        const bench_support::ProcessRun rendered = bench_support::RunProcess(render, {kBigPictureSent});
        const double door_cpu_before = ThreadCpuSeconds();
        const double door = SecondsOfBigPictureToCaller();
        door_cpu_s.push_back(ThreadCpuSeconds() - door_cpu_before);
        if (cat <= 0 || rendered.exit_code != 0 || door <= 0) {
            state.SkipWithError("a round did not finish");
            return;
        }
        cat_ratios.push_back(cat / door);
        render_ratios.push_back(rendered.wall_s / door);
        door_s.push_back(door);
        cat_s.push_back(cat);
        render_s.push_back(rendered.wall_s);
    }
    bench_support::RecordRatios(state, cat_ratios);
    bench_support::RecordRatios(state, render_ratios, "render_ratio");
    auto median_ms = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2] * 1e3;
    };
    state.counters["door_ms"] = median_ms(door_s);
    state.counters["door_cpu_ms"] = median_ms(door_cpu_s);
    state.counters["cat_ms"] = median_ms(cat_s);
    state.counters["render_ms"] = median_ms(render_s);
}
BENCHMARK(BM_BigPictureSideBySide)->Iterations(11)->Unit(benchmark::kMillisecond);

// The same display in a local session up to the closing prompt: reading,
// locking and the display loop onto the sysop's screen, with no line; the difference to the run above
// is the cost of the caller's line.
void BM_PictureLocalSession(benchmark::State& state) {
    FreshScreen();
    DoorSession.BaudRate = 0;
    for (auto _ : state) {
        AnsiLines store;
        ReadAnsiFile(kPicture, store);
        DoorClrScr();
        SendAnsiLines(store);
    }
    DoorSession.BaudRate = 38400;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Picture().size()));
}
BENCHMARK(BM_PictureLocalSession)->Unit(benchmark::kMillisecond);

// The picture's lines to the caller, paged or not, until the caller has the
// last byte; with paging on, the caller's C (typed ahead) answers the first
// pause.
double SecondsOfLinesToCaller(PagingSetting paging) {
    static AnsiLines store;
    if (store.Count() == 0) ReadAnsiFile(kPicture, store);
    Paging.Setting = paging;
    if (paging == PagingSetting::On) CallerSends("c");
    const uint64_t nuls_before = caller_nuls;
    const double seconds = SecondsOf([&] {
        SendAnsiLines(store);
        ComSendChar(0);
        while (caller_nuls == nuls_before) pc::Idle();
    });
    Paging.Setting = PagingSetting::Off;
    return seconds;
}

void BM_PagedAgainstUnpaged(benchmark::State& state) {
    FreshScreen();
    bench_support::PairedRatio(
        state, [] { return SecondsOfLinesToCaller(PagingSetting::Off); },
        [] { return SecondsOfLinesToCaller(PagingSetting::On); });
}
BENCHMARK(BM_PagedAgainstUnpaged)->Iterations(21)->Unit(benchmark::kMillisecond);

double SecondsOfMenu(const std::string& list, const std::string& keys) {
    CallerSends(keys);
    auto start = std::chrono::steady_clock::now();
    String255 chosen = SelectFromList(String255(list), "Bench");
    benchmark::DoNotOptimize(chosen.len);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MenuPage(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const std::string list = ListName(entries);
    // Enough pages that their time stands out of the two readings' spread
    // even for the largest list; the keys all fit the door's receive ring
    // (typed ahead beyond its 1023 bytes they would be dropped).
    constexpr int kPages = 80;
    // Forward and back over the first pages: each page is ten moves and a
    // page change.
    std::string pages;
    for (int p = 0; p < kPages; ++p) pages += std::string(11, p % 2 == 0 ? '2' : '8');
    FreshScreen();
    for (auto _ : state) {
        double open_only = SecondsOfMenu(list, "\x1b");
        double with_pages = SecondsOfMenu(list, pages + "\x1b");
        state.SetIterationTime(std::max(0.0, with_pages - open_only) / kPages);
    }
}
// A fixed count of rounds: each reads the list twice, which the page time
// leaves out, so a run to a minimum page time would read the largest list
// for minutes.
BENCHMARK(BM_MenuPage)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

int saved_argc = 0;
char** saved_argv = nullptr;

void BenchProgram() {
    ResetDoorState();
    pc::ConTakeOver();
    bench_session::RemoveScratchAtTheEnd();
    DoorSession.SecurityLevel = 10;
    DoorSession.BbsName = "Bench BBS";
    bench_session::OpenRemoteSession();
    benchmark::Initialize(&saved_argc, saved_argv);
    bench_support::RatioReporter reporter(
        "BM_LocalEmulation", "BM_PictureToLoopbackCaller", [](double local_bps, double caller_bps) {
            std::printf("local emulation %.1f MB/s, picture to a loopback caller %.1f MB/s, ratio %.2f (target 0.25)\n",
                        local_bps / 1e6, caller_bps / 1e6, caller_bps / local_bps);
        });
    reporter.AlsoPaired("BM_PictureAgainstEmulation", [](const bench_support::PairedFigures& f) {
        std::printf(
            "picture to the caller against the emulation alone, in rounds of both back to back: median "
            "ratio %.2f (lowest %.2f, highest %.2f; target 0.25)\n",
            f.median, f.lowest, f.highest);
    });
    reporter.AlsoPaired("BM_BigPictureAgainstEmulation", [](const bench_support::PairedFigures& f) {
        std::printf(
            "16 MB picture to the caller against the emulation alone, in rounds of both back to back: "
            "median ratio %.2f (lowest %.2f, highest %.2f; target 0.5)\n",
            f.median, f.lowest, f.highest);
    });
    reporter.AlsoPaired("BM_BigPictureSideBySide", [](const bench_support::PairedFigures& f) {
        auto at = [&](const char* key) { return f.counters.count(key) ? f.counters.at(key) : 0.0; };
        std::printf(
            "16 MB picture, in rounds of three side by side: the door to the caller %.1f ms (its own thread's "
            "CPU %.1f ms), cat through a loopback socket %.1f ms, halvex-render of the bytes sent %.1f ms "
            "(medians)\n"
            "  cat over the door: median ratio %.3f (lowest %.3f, highest %.3f; target 0.2, within 5x)\n"
            "  halvex-render over the door: median ratio %.2f (lowest %.2f, highest %.2f; target 0.5)\n",
            at("door_ms"), at("door_cpu_ms"), at("cat_ms"), at("render_ms"), f.median, f.lowest, f.highest,
            at("render_ratio_median"), at("render_ratio_lowest"), at("render_ratio_highest"));
    });
    reporter.AlsoPaired("BM_PagedAgainstUnpaged", [](const bench_support::PairedFigures& f) {
        std::printf(
            "the picture's lines to the caller with paging off against paging on (continuous after the "
            "first pause), in rounds of both back to back: median ratio %.2f (lowest %.2f, highest %.2f)\n",
            f.median, f.lowest, f.highest);
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    pc::Halt(0);
}

using test_support::LoopbackPair;

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::current_path(bench_session::MakeScratch("halvex-bench-viewer"));
    WriteFile(kPicture, Picture());
    WriteFile(kBigPicture, BigPicture());
    for (int n : {1000, 10000, 100000}) MakeList(n);
    int door_end = -1;
    if (!LoopbackPair(door_end, caller_fd)) {
        std::fprintf(stderr, "bench_viewer: no loopback connection\n");
        return 1;
    }
    std::thread(Drain).detach();
    setenv("HALVEX_COM1", ("fd:" + std::to_string(door_end) + ",raw").c_str(), 1);
    setenv("HALVEX_SOUND", "none", 1);
    saved_argc = argc;
    saved_argv = argv;
    pc::host::Run(argc, argv, BenchProgram, pc::host::RunOptions{25, /*headless=*/true});
}
