// The host machine: the clock, waiting on descriptors, and the process's
// start and end.
//
// Ends: the program's return and every Halt leave through the exit
// procedures once; a C++ exception that escapes the program runs them too
// and ends with 203 (std::bad_alloc, Turbo Pascal's "heap overflow") or 217
// (any other, "unhandled exception"), with one line on standard error once
// the terminal is given back. std::terminate does the same from its handler.
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/host/host.h"
#include "platform/host/line_fd.h"
#include "platform/host/line_open.h"
#include "platform/host/signals.h"
#include "platform/host/sound_host.h"
#include "platform/host/terminal.h"
#include "platform/machine.h"

namespace pc::host {
namespace {

struct Watched {
    int fd;
    bool for_writing;
};
std::vector<Watched> watched;

// A sleep never lasts longer than this, whatever the deadline. Everything
// the machine waits for wakes it itself (a watched descriptor, a deadline,
// the end waker), so this only bounds what an unforeseen lost wake-up could
// cost; an idle door still sleeps far longer than a second at a time.
constexpr uint64_t kMaxSleepNs = 30'000'000'000ull;

// Readable once a signal has asked for the end or the terminal was resized:
// the sleep watches it, so a signal that lands just before the sleep
// begins, or on another thread (the sound feeder), still wakes it at once.
int sleep_wake_fd = -1;

// Where the console's plain lines go when no terminal is drawn.
enum class PlainSink { kStandardError, kNowhere };

class HostMachine : public Host {
public:
    HostMachine(std::unique_ptr<Terminal> terminal, PlainSink plain_sink)
        : terminal_(std::move(terminal)), plain_sink_(plain_sink) {}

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
        if (terminal_) {
            terminal_->Present(/*force=*/true);  // the screen is current whenever the door sleeps
            deadline_ns = std::min(deadline_ns, terminal_->KeyDeadlineNs());
        }
        uint64_t now = MonotonicNs();
        if (deadline_ns <= now) return;
        uint64_t wait_ns = std::min(deadline_ns - now, kMaxSleepNs);
        fds_.clear();
        for (const Watched& w : watched)
            fds_.push_back({w.fd, static_cast<short>(w.for_writing ? POLLOUT : POLLIN), 0});
        // A terminal that is behind gets its next frame when it can take it.
        if (terminal_ && terminal_->Behind()) fds_.push_back({terminal_->fd(), POLLOUT, 0});
        if (sleep_wake_fd >= 0) fds_.push_back({sleep_wake_fd, POLLIN, 0});
        timespec ts{static_cast<time_t>(wait_ns / 1'000'000'000ull), static_cast<long>(wait_ns % 1'000'000'000ull)};
        ppoll(fds_.data(), fds_.size(), &ts, nullptr);
        // What the waker announced (an end, a resize) is the machine's to act
        // on now; what it wrote is taken so that the next sleep is not cut
        // short by it.
        if (sleep_wake_fd >= 0 && (fds_.back().revents & POLLIN)) {
            uint64_t count = 0;
            ssize_t got = read(sleep_wake_fd, &count, sizeof count);
            (void)got;
        }
    }
    void PumpKeys() override {
        if (terminal_) terminal_->PumpKeys();
    }
    void Present() override {
        if (terminal_) terminal_->Present(/*force=*/false);
    }
    void PlainWrite(const uint8_t* bytes, std::size_t count) override {
        if (terminal_) {
            terminal_->PlainWrite(bytes, count);
            return;
        }
        if (plain_sink_ == PlainSink::kNowhere) return;
        // Standard error is a log: CP437 as UTF-8, lines ended by LF alone.
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            uint8_t b = bytes[i];
            if (b == '\r') continue;
            if (b == '\n' || b == '\b')
                text.push_back(static_cast<char>(b));
            else
                AppendCp437Utf8(text, b);
        }
        if (fwrite(text.data(), 1, text.size(), stderr) != text.size()) return;
        fflush(stderr);
    }
    void TakeOver() override {
        taken_over_ = true;
        if (terminal_) terminal_->TakeOver();
    }
    void Restore() override {
        if (terminal_) terminal_->Restore();
    }
    uint8_t ShiftState() override { return NumLockShiftState(numlock_, terminal_ ? terminal_->fd() : -1); }
    void Beep() override {
        if (terminal_) {
            terminal_->Beep();
        } else if (!taken_over_ && plain_sink_ == PlainSink::kStandardError) {
            fputc('\a', stderr);  // the set-up messages' two BELs reach the log as written
            fflush(stderr);
        }
    }
    void MessageLine(const std::string& cp437) override {
        if (terminal_) {
            terminal_->KeepMessage(cp437);
        } else if (plain_sink_ == PlainSink::kStandardError) {
            std::string text;
            for (char c : cp437) AppendCp437Utf8(text, static_cast<uint8_t>(c));
            text += '\n';
            if (fwrite(text.data(), 1, text.size(), stderr) != text.size()) return;
            fflush(stderr);
        }
    }
    uint16_t RunProgram(const std::string& program, const std::string& command_tail) override {
        return RunHostProgram(program, command_tail, terminal_.get());
    }
    std::string GetEnv(const std::string& name) override {
        const char* v = getenv(name.c_str());
        return v ? v : "";
    }
    std::unique_ptr<line::Transport> OpenLine(const line::Spec& spec, int /*com_number*/, std::string& error) override {
        return OpenHostLine(spec, error);
    }
    std::unique_ptr<detail::SpeakerSink> MakeSpeakerSink() override { return MakeSpeakerSinkFor(*this); }
    bool DescriptorIsSocket(int descriptor) override { return IsSocket(descriptor); }

private:
    std::unique_ptr<Terminal> terminal_;
    PlainSink plain_sink_;
    const NumLockSetting numlock_ = ParseNumLockSetting(getenv("HALVEX_NUMLOCK"));
    bool taken_over_ = false;
    std::vector<pollfd> fds_;  // kept from sleep to sleep, so a sleep allocates nothing
};

double TimescaleFromEnvironment() {
    const char* text = getenv("HALVEX_TIMESCALE");
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    double scale = strtod(text, &end);
    if (end == text || *end != '\0' || !(scale >= 1.0) || scale > 1e9) {
        fprintf(stderr, "halvex: HALVEX_TIMESCALE must be a number of at least 1, not '%s'; using 1\n", text);
        return 1.0;
    }
    return scale;
}

}  // namespace

void WakeTheSleep() {
    if (sleep_wake_fd < 0) return;
    const uint64_t one = 1;
    ssize_t written = write(sleep_wake_fd, &one, sizeof one);  // async-signal-safe
    (void)written;
}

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

void FinishProcess(int exit_code, const std::string& message) {
    if (detail::Booted()) {
        detail::ShutdownDevices();
        detail::CurrentHost().Restore();
    }
    std::cout.flush();
    fflush(stdout);
    if (!message.empty()) fprintf(stderr, "%s\n", message.c_str());
    fflush(stderr);
    _exit(exit_code);
}

void Run(int argc, char** argv, void (*program)(), const RunOptions& run_options) {
    if (sleep_wake_fd < 0) sleep_wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    InstallSignalHandlers(/*door=*/!run_options.headless);
    detail::BootOptions options;
    options.screen_rows = run_options.screen_rows;
    options.argc = argc;
    options.argv = argv;
    options.timescale = TimescaleFromEnvironment();
    options.end_waker = WakeTheSleep;

    std::unique_ptr<Terminal> terminal;
    if (!run_options.headless) {
        std::string error;
        terminal = OpenConsole(getenv("HALVEX_CONSOLE") ? getenv("HALVEX_CONSOLE") : "auto", error);
        if (!error.empty()) fprintf(stderr, "halvex: %s\n", error.c_str());
    }
    options.video_mode = VideoModeFromEnvironment(terminal.get());
    PlainSink sink = run_options.headless ? PlainSink::kNowhere : PlainSink::kStandardError;
    detail::Boot(std::make_unique<HostMachine>(std::move(terminal), sink), options);

    int code = 0;
    std::string message;
    try {
        program();
        Halt(0);
    } catch (const Halted& h) {
        code = h.exit_code;
    } catch (const std::bad_alloc&) {
        code = detail::RunExitProcs(detail::kExitOutOfMemory);
        message = "halvex: runtime error 203: out of memory";
    } catch (const std::exception& e) {
        code = detail::RunExitProcs(detail::kExitUncaughtException);
        message = std::string("halvex: runtime error 217: ") + e.what();
    } catch (...) {
        code = detail::RunExitProcs(detail::kExitUncaughtException);
        message = "halvex: runtime error 217: unhandled exception";
    }
    FinishProcess(code, message);
}

}  // namespace pc::host
