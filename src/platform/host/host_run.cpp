// The host machine: the clock, waiting on descriptors, and the process's
// start and end.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/machine.h"

namespace pc::host {
namespace {

struct Watched {
    int fd;
    bool for_writing;
};
std::vector<Watched> watched;

class HeadlessHost : public Host {
public:
    uint64_t MonotonicNs() override { return host::MonotonicNs(); }
    void WallClockAtBoot(uint32_t& seconds, uint32_t& fraction_ns) override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        seconds = static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
        fraction_ns = static_cast<uint32_t>(ts.tv_nsec);
    }
    void WaitUntil(uint64_t deadline_ns) override {
        uint64_t now = MonotonicNs();
        if (deadline_ns <= now) return;
        uint64_t wait_ns = deadline_ns - now;
        std::vector<pollfd> fds;
        for (const Watched& w : watched) fds.push_back({w.fd, static_cast<short>(w.for_writing ? POLLOUT : POLLIN), 0});
        timespec ts{static_cast<time_t>(wait_ns / 1'000'000'000ull), static_cast<long>(wait_ns % 1'000'000'000ull)};
        ppoll(fds.data(), fds.size(), wait_ns > 3'600'000'000'000ull ? nullptr : &ts, nullptr);
    }
    void PumpKeys() override {}
    void Present() override {}
    void PlainWrite(const uint8_t* bytes, std::size_t count) override {
        if (fwrite(bytes, 1, count, stderr) != count) return;
    }
    void TakeOver() override {}
    void Restore() override {}
    uint8_t ShiftState() override { return 0; }
    void Beep() override {}
    uint16_t RunProgram(const std::string&, const std::string&) override { return 2; }
    std::string GetEnv(const std::string& name) override {
        const char* v = getenv(name.c_str());
        return v ? v : "";
    }
};

}  // namespace

uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void WatchFd(int fd, bool for_writing) {
    UnwatchFd(fd);
    watched.push_back({fd, for_writing});
}

void UnwatchFd(int fd) {
    std::erase_if(watched, [&](const Watched& w) { return w.fd == fd; });
}

void Run(int argc, char** argv, void (*program)()) { Run(argc, argv, program, RunOptions{}); }

void Run(int argc, char** argv, void (*program)(), const RunOptions& run_options) {
    detail::BootOptions options;
    options.screen_rows = run_options.screen_rows;
    options.argc = argc;
    options.argv = argv;
    const char* scale = getenv("HALVEX_TIMESCALE");
    if (scale) options.timescale = std::max(1.0, atof(scale));
    const char* mode = getenv("HALVEX_VIDEOMODE");
    if (mode && std::string(mode) == "7") options.video_mode = 7;
    detail::Boot(std::make_unique<HeadlessHost>(), options);
    int code = 0;
    try {
        program();
        Halt(0);
    } catch (const Halted& h) {
        code = h.exit_code;
    }
    detail::ShutdownDevices();
    detail::CurrentHost().Restore();
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}

}  // namespace pc::host
