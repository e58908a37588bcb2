// The caller's line at speed, on the host back-end with a loopback TCP
// caller that reads as fast as it can:
//
//   BM_LocalEmulationOnly   1 MB of ANSI art through DoorWrite in a local
//                           session: the local ANSI emulation alone
//   BM_DoorToTcpCaller      the same bytes through DoorWrite in a remote
//                           session: emulation + serial driver + UART + line,
//                           unpaced, timed until the caller has the last byte
//   BM_ComSendStringToTcp   the serial path alone (ComSendString)
//   BM_ComSendStringWith    the same on a line with the vt or the utf8
//                           option, whose output transform the raw line
//                           does without
//   BM_VtAgainstRaw         the serial path's time on a raw line over its
//                           time on a vt line, in rounds of both back to
//                           back: the median of the rounds' ratios
//   BM_CatToTcpCaller       `cat` of the same bytes into the same kind of
//                           socket: the floor the host itself sets
//   BM_Paced2400            10 seconds of output at 2400 bps with `pace`
//                           (2400 bytes at 10 bits each): the time the
//                           caller waits for the last byte (target 10 s ± 1 %)
//   BM_DoorAgainstEmulation the ratio itself, in rounds that each time the
//                           emulation alone and then the door path on the
//                           same bytes, back to back: the median of the
//                           rounds' ratios, and the lowest and highest
//
// At the end it prints the door path against the emulation alone (target: at
// least a quarter, and well over 25 MB/s), from the separate runs and from
// the rounds. The idle door's CPU use and a caller's key latency are
// measured end to end by bench_idle.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "door/io/dual_output.h"
#include "door/io/serial.h"
#include "door/session/session.h"
#include "platform/host/host.h"
#include "platform/line/output_transform.h"
#include "platform/pc.h"
#include "viewer/door_state.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kArtBytes = 1 << 20;

// ANSI art as BBS files have it: colour changes, blocks, shades and box
// drawing, text, cursor moves, CR LF line ends; lines of at most 255 bytes.
std::vector<String255> ArtLines() {
    std::vector<String255> lines;
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto next = [&] {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
    };
    static const char kGlyphs[] = "\xB0\xB1\xB2\xDB\xDC\xDF\xC4\xCD\xB3\xBA ..::Halvex";
    std::size_t total = 0;
    while (total < kArtBytes) {
        std::string line;
        int columns = 0;
        while (columns < 79 && line.size() < 230) {
            uint32_t r = next();
            if (r % 5 == 0) {
                line += "\x1B[0;" + std::to_string(30 + r % 8) + ";" + std::to_string(40 + (r >> 8) % 8) + "m";
            } else if (r % 23 == 0) {
                line += "\x1B[" + std::to_string(1 + r % 4) + "C";
                columns += 1 + static_cast<int>(r % 4);
            } else {
                int run = 1 + static_cast<int>((r >> 4) % 6);
                for (int i = 0; i < run && columns < 79; ++i, ++columns)
                    line.push_back(kGlyphs[(r >> (8 + i)) % (sizeof kGlyphs - 1)]);
            }
        }
        line += "\r\n";
        total += line.size();
        lines.emplace_back(line);
    }
    return lines;
}

std::size_t Bytes(const std::vector<String255>& lines) {
    std::size_t n = 0;
    for (const String255& l : lines) n += l.size();
    return n;
}

// A caller on a loopback TCP port that reads everything until it has seen
// `expected` bytes (or the door's side closes) and notes when.
class TcpCaller {
public:
    explicit TcpCaller(std::size_t expected) : expected_(expected) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 1);
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        reader_ = std::thread([this] { Read(); });
    }
    ~TcpCaller() {
        Wait();
        close(listener_);
    }
    int Port() const { return port_; }
    // nohangup: the caller closes once it has everything, and that must not
    // end the benchmark's own process as a caller's hang-up ends a door.
    std::string Line(const char* options) const {
        return "tcp:127.0.0.1:" + std::to_string(port_) + options + ",nohangup";
    }
    // Lets the door's machine run until the caller has everything.
    void PumpUntilDone() {
        while (!done_.load()) pc::Idle();
    }
    void Wait() {
        if (reader_.joinable()) reader_.join();
    }
    Clock::time_point first_byte() const { return first_; }
    Clock::time_point last_byte() const { return last_; }
    std::size_t received() const { return received_.load(); }

private:
    void Read() {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::vector<char> buffer(1 << 16);
        while (fd >= 0 && received_.load() < expected_) {
            ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n <= 0) break;
            if (received_.load() == 0) first_ = Clock::now();
            received_.fetch_add(static_cast<std::size_t>(n));
            last_ = Clock::now();
        }
        done_.store(true);
        if (fd >= 0) close(fd);
    }

    std::size_t expected_;
    int listener_ = -1;
    int port_ = 0;
    std::thread reader_;
    std::atomic<std::size_t> received_{0};
    std::atomic<bool> done_{false};
    Clock::time_point first_{};
    Clock::time_point last_{};
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void OpenRemote(const std::string& line, int32_t rate) {
    pc::SetComLine(1, line);
    DoorSession.BaudRate = rate;
    DoorSession.ComPort = 1;
    ComOpen(1);
    ComSetParams(rate, 8, 0, 1);
}

void CloseRemote() {
    ComClose();
    DoorSession.BaudRate = 0;
    pc::SetComLine(1, "stdio");  // gives the TCP line back now
}

double door_bps = 0, local_bps = 0, cat_bps = 0, serial_bps = 0;
bench_support::PairedFigures paired, vt_paired;

const std::vector<String255>& Art() {
    static const std::vector<String255> lines = ArtLines();
    return lines;
}

// The art through DoorWrite in a local session: the emulation alone.
double LocalEmulationSeconds() {
    DoorSession.BaudRate = 0;
    auto start = Clock::now();
    for (const String255& l : Art()) DoorWrite(l);
    return Seconds(start, Clock::now());
}

// What the caller receives for the art on a line with these options.
std::size_t BytesSent(bool utf8, bool vt) {
    pc::line::OutputTransform transform(utf8, vt);
    std::vector<uint8_t> out;
    for (const String255& l : Art()) transform.PutRun(l.ch, l.size(), out);
    return out.size();
}

// The art to a fresh loopback caller, through DoorWrite (both screens) or
// ComSendString alone, until the caller has the last byte; negative when the
// caller did not get every byte.
template <bool kLocalToo>
double DoorPathSeconds(const char* options = ",raw", std::size_t bytes = Bytes(Art())) {
    TcpCaller caller(bytes);
    OpenRemote(caller.Line(options), 38400);
    auto start = Clock::now();
    for (const String255& l : Art()) {
        if (kLocalToo)
            DoorWrite(l);
        else
            ComSendString(l);
    }
    caller.PumpUntilDone();
    double seconds = Seconds(start, caller.last_byte());
    bool complete = caller.received() == bytes;
    CloseRemote();
    return complete ? seconds : -1.0;
}

void BM_LocalEmulationOnly(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(LocalEmulationSeconds());
    state.SetBytesProcessed(static_cast<int64_t>(static_cast<std::size_t>(state.iterations()) * Bytes(Art())));
}
BENCHMARK(BM_LocalEmulationOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

template <bool kLocalToo>
void DoorPath(benchmark::State& state) {
    for (auto _ : state) {
        double seconds = DoorPathSeconds<kLocalToo>();
        if (seconds < 0) {
            state.SkipWithError("the caller did not get every byte");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(static_cast<std::size_t>(state.iterations()) * Bytes(Art())));
}

void BM_DoorToTcpCaller(benchmark::State& state) { DoorPath<true>(state); }
void BM_ComSendStringToTcp(benchmark::State& state) { DoorPath<false>(state); }
BENCHMARK(BM_DoorToTcpCaller)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ComSendStringToTcp)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ComSendStringWith(benchmark::State& state) {
    const bool utf8 = state.range(0) == 1;
    const char* options = utf8 ? ",raw,utf8" : ",raw,vt";
    const std::size_t bytes = BytesSent(utf8, !utf8);
    state.SetLabel(options + 1);
    for (auto _ : state) {
        double seconds = DoorPathSeconds<false>(options, bytes);
        if (seconds < 0) {
            state.SkipWithError("the caller did not get every byte");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(static_cast<std::size_t>(state.iterations()) * Bytes(Art())));
}
BENCHMARK(BM_ComSendStringWith)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_VtAgainstRaw(benchmark::State& state) {
    static const std::size_t vt_bytes = BytesSent(false, true);
    bench_support::PairedRatio(
        state, [] { return DoorPathSeconds<false>(); }, [] { return DoorPathSeconds<false>(",raw,vt", vt_bytes); });
}
BENCHMARK(BM_VtAgainstRaw)->Iterations(31)->Unit(benchmark::kMillisecond);

// Bytes per second of the door path over those of the emulation alone is
// the emulation's time over the door path's.
void BM_DoorAgainstEmulation(benchmark::State& state) {
    bench_support::PairedRatio(state, LocalEmulationSeconds, [] { return DoorPathSeconds<true>(); });
}
BENCHMARK(BM_DoorAgainstEmulation)->Iterations(21)->Unit(benchmark::kMillisecond);

void BM_CatToTcpCaller(benchmark::State& state) {
    std::vector<String255> lines = ArtLines();
    std::string path = "/tmp/halvex_bench_line_" + std::to_string(getpid()) + ".ans";
    FILE* f = std::fopen(path.c_str(), "wb");
    for (const String255& l : lines) std::fwrite(l.ch, 1, l.size(), f);
    std::fclose(f);
    std::size_t bytes = Bytes(lines);
    for (auto _ : state) {
        TcpCaller caller(bytes);
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(caller.Port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        auto start = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            dup2(s, 1);
            execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        waitpid(pid, nullptr, 0);
        close(s);
        caller.Wait();
        state.SetIterationTime(Seconds(start, caller.last_byte()));
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(static_cast<std::size_t>(state.iterations()) * bytes));
}
BENCHMARK(BM_CatToTcpCaller)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Paced2400(benchmark::State& state) {
    constexpr std::size_t kBytes = 2400;  // 10 s at 240 characters a second (8N1)
    for (auto _ : state) {
        TcpCaller caller(kBytes);
        OpenRemote(caller.Line(",raw,pace"), 2400);
        auto start = Clock::now();
        String255 chunk(std::string(240, 'p'));
        for (std::size_t sent = 0; sent < kBytes; sent += 240) ComSendString(chunk);
        caller.PumpUntilDone();
        double seconds = Seconds(start, caller.last_byte());
        state.SetIterationTime(seconds);
        state.counters["seconds"] = seconds;
        state.counters["error_percent"] = (seconds - 10.0) / 10.0 * 100.0;
        CloseRemote();
    }
}
BENCHMARK(BM_Paced2400)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

class LineReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end() || run.run_type != Run::RT_Iteration) continue;
            std::string name = run.benchmark_name();
            if (name.rfind("BM_DoorToTcpCaller", 0) == 0) door_bps = it->second.value;
            if (name.rfind("BM_LocalEmulationOnly", 0) == 0) local_bps = it->second.value;
            if (name.rfind("BM_CatToTcpCaller", 0) == 0) cat_bps = it->second.value;
            if (name.rfind("BM_ComSendStringToTcp", 0) == 0) serial_bps = it->second.value;
        }
        for (const Run& run : runs) paired.Take(run, "BM_DoorAgainstEmulation");
        for (const Run& run : runs) vt_paired.Take(run, "BM_VtAgainstRaw");
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (door_bps > 0 && local_bps > 0)
            std::printf(
                "door path to a TCP caller %.1f MB/s, local emulation alone %.1f MB/s, ratio %.2f (target >= 0.25, "
                "door > 25 MB/s); serial path alone %.1f MB/s; cat through the socket %.1f MB/s\n",
                door_bps / 1e6, local_bps / 1e6, door_bps / local_bps, serial_bps / 1e6, cat_bps / 1e6);
        if (paired.Have())
            std::printf(
                "door path against the emulation alone, in rounds of both back to back: median ratio %.2f "
                "(lowest %.2f, highest %.2f; target >= 0.25)\n",
                paired.median, paired.lowest, paired.highest);
        if (vt_paired.Have())
            std::printf(
                "serial path on a raw line against a vt line, in rounds of both back to back: median ratio "
                "%.2f (lowest %.2f, highest %.2f)\n",
                vt_paired.median, vt_paired.lowest, vt_paired.highest);
    }
};

int saved_argc = 0;
char** saved_argv = nullptr;

void BenchProgram() {
    ResetDoorState();
    pc::ConTakeOver();
    pc::ConWindow(1, 1, 80, 23);
    DoorSession.AnsiEnabled = 1;
    benchmark::Initialize(&saved_argc, saved_argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

}  // namespace

int main(int argc, char** argv) {
    saved_argc = argc;
    saved_argv = argv;
    setenv("HALVEX_CONSOLE", "none", 0);
    setenv("HALVEX_SOUND", "none", 0);
    pc::host::Run(argc, argv, BenchProgram, pc::host::RunOptions{25, /*headless=*/true});
}
