// An idle door must sleep, not spin, and still see a key at once.
//
// IdleCpu: the real halvex-viewer waiting in its first menu for 10 seconds,
// with a remote caller on a loopback socket; without a sysop terminal, with
// one (a pseudo-terminal, so the screen renderer runs too), and as a local
// logon at that terminal. Reports the share of one core that the door used
// (target: under 1 %).
//
// CallerByteLatency: a door on the host back-end that waits in DoorReadKey
// and sends back every byte it returns, on a loopback socket line. Each
// iteration sends one byte after a pause (so that the door is asleep when it
// arrives) and times the round trip; reports the 50th and 99th percentiles
// (target: 99th under 10 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_echo_door.h"
#include "bench_support.h"
#include "sample_gallery.h"
#include "platform/host/host.h"
#include "platform/pc.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// CPU time a process has used, in seconds (user and system).
double CpuSeconds(pid_t pid) {
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    double run_ns = 0;
    if (sched >> run_ns) return run_ns / 1e9;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(close_paren + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Collects what a descriptor delivers, on its own thread.
class Drain {
public:
    explicit Drain(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~Drain() {
        stop_ = true;
        thread_.join();
    }
    bool WaitFor(const std::string& text, double timeout_s) {
        auto start = Clock::now();
        while (SecondsSince(start) < timeout_s) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (data_.find(text) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    void Run() {
        char buf[4096];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return;
            std::lock_guard<std::mutex> lock(mutex_);
            data_.append(buf, static_cast<std::size_t>(n));
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string data_;
    std::thread thread_;
};

enum class Console { kNone, kTerminal, kLocalLogon };

// The sample gallery in a scratch directory with a DOOR.SYS for a caller on
// COM1, and the real door started on it.
class GalleryDoor {
public:
    explicit GalleryDoor(Console console) {
        dir_ = bench_support::CopySampleGallery("halvex-bench-idle");

        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        caller_ = pair[0];
        std::string console_path;
        if (console != Console::kNone) {
            pty_ = posix_openpt(O_RDWR | O_NOCTTY);
            grantpt(pty_);
            unlockpt(pty_);
            console_path = ptsname(pty_);
            winsize size{};
            size.ws_row = 25;
            size.ws_col = 80;
            ioctl(pty_, TIOCSWINSZ, &size);
        }
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            if (chdir(dir_.c_str()) != 0) _exit(126);
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            dup2(pair[1], 3);
            for (int fd = 4; fd < 256; ++fd) close(fd);
            setenv("HALVEX_COM1", "fd:3,raw", 1);
            setenv("HALVEX_CONSOLE", console == Console::kNone ? "none" : console_path.c_str(), 1);
            setenv("HALVEX_SOUND", "none", 1);
            setenv("HALVEX_NUMLOCK", "off", 1);
            setenv("TERM", "xterm-256color", 1);
            std::string bin = HALVEX_VIEWER_BIN;
            if (console == Console::kLocalLogon)
                execl(bin.c_str(), "halvex-viewer", "door.cfg", "LOCAL", static_cast<char*>(nullptr));
            else
                execl(bin.c_str(), "halvex-viewer", "door.cfg", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pair[1]);
        caller_drain_ = std::make_unique<Drain>(caller_);
        if (pty_ >= 0) console_drain_ = std::make_unique<Drain>(pty_);
        if (console == Console::kLocalLogon) {
            console_drain_->WaitFor("name", 5);
            std::string name = "Sysop Tester\r";
            if (write(pty_, name.data(), name.size()) < 0) return;
        }
    }
    ~GalleryDoor() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        caller_drain_.reset();
        console_drain_.reset();
        close(caller_);
        if (pty_ >= 0) close(pty_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Whether the door shows its first menu (to the caller, or at the console
    // in a local logon).
    bool WaitsInTheMenu(Console console) {
        if (console == Console::kLocalLogon) return console_drain_->WaitFor("Category", 10);
        return caller_drain_->WaitFor("Main Category Menu", 10);
    }
    pid_t pid() const { return pid_; }

private:
    std::string dir_;
    int caller_ = -1;
    int pty_ = -1;
    pid_t pid_ = -1;
    std::unique_ptr<Drain> caller_drain_;
    std::unique_ptr<Drain> console_drain_;
};

constexpr double kIdleSeconds = 10.0;

void BM_IdleCpu(benchmark::State& state) {
    const auto console = static_cast<Console>(state.range(0));
    double percent = 0;
    for (auto _ : state) {
        GalleryDoor door(console);
        if (!door.WaitsInTheMenu(console)) {
            state.SkipWithError(console == Console::kLocalLogon ? "the local logon did not lead to the first menu"
                                                                : "the door did not reach its first menu");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the first frame settle
        double cpu_before = CpuSeconds(door.pid());
        auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
        double wall = SecondsSince(start);
        double cpu = CpuSeconds(door.pid()) - cpu_before;
        percent = 100.0 * cpu / wall;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent"] = percent;
    state.counters["target_percent"] = 1.0;
    state.SetLabel(console == Console::kNone       ? "remote, no console"
                   : console == Console::kTerminal ? "remote, sysop terminal"
                                                   : "local logon, sysop terminal");
}
BENCHMARK(BM_IdleCpu)
    ->Arg(static_cast<int>(Console::kNone))
    ->Arg(static_cast<int>(Console::kTerminal))
    ->Arg(static_cast<int>(Console::kLocalLogon))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

constexpr int kLatencySamples = 300;
constexpr auto kPauseBetweenBytes = std::chrono::milliseconds(15);

void BM_CallerByteLatency(benchmark::State& state) {
    bench_echo::EchoRateBps() = static_cast<int32_t>(state.range(0));
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    pid_t pid = bench_echo::StartEchoDoor(pair[1], pair[0]);
    close(pair[1]);
    const int caller = pair[0];
    auto read_byte = [&](char& c, int timeout_ms) {
        pollfd p{caller, POLLIN, 0};
        return poll(&p, 1, timeout_ms) > 0 && read(caller, &c, 1) == 1;
    };
    char c = 0;
    if (!read_byte(c, 5000) || c != '>') {
        state.SkipWithError("the echo door did not start");
    } else {
        std::vector<double> samples_ms;
        char next = 'a';
        for (auto _ : state) {
            std::this_thread::sleep_for(kPauseBetweenBytes);
            auto sent = Clock::now();
            if (write(caller, &next, 1) != 1 || !read_byte(c, 1000) || c != next) {
                state.SkipWithError("no echo within a second");
                break;
            }
            double seconds = SecondsSince(sent);
            state.SetIterationTime(seconds);
            samples_ms.push_back(seconds * 1000.0);
            next = next == 'z' ? 'a' : static_cast<char>(next + 1);
        }
        if (!samples_ms.empty()) {
            std::sort(samples_ms.begin(), samples_ms.end());
            state.counters["p50_ms"] = bench_support::Quantile(samples_ms, 0.50);
            state.counters["p99_ms"] = bench_support::Quantile(samples_ms, 0.99);
            state.counters["max_ms"] = samples_ms.back();
            state.counters["target_p99_ms"] = 10.0;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(caller);
}
BENCHMARK(BM_CallerByteLatency)
    ->Arg(2400)
    ->Arg(38400)
    ->Arg(115200)
    ->Iterations(kLatencySamples)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
