// The sysop's terminal (see terminal.h).
#include "platform/host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/host.h"
#include "platform/host/signals.h"
#include "platform/machine.h"

namespace pc::host {
namespace {

// What a crash handler writes and sets to give the terminal back: prepared
// whenever the terminal's mode changes, so the handler needs nothing but
// write() and tcsetattr(), both async-signal-safe.
struct CrashRestore {
    std::atomic<int> fd{-1};
    char bytes[256] = {};
    std::atomic<std::size_t> length{0};
    termios found{};
};
CrashRestore crash;

void RestoreAfterCrash() {
    int fd = crash.fd.load();
    if (fd < 0) return;
    std::size_t length = crash.length.load();
    const char* p = crash.bytes;
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    tcsetattr(fd, TCSANOW, &crash.found);
}

termios PlainModeOf(const termios& found) {
    // Keys are read one by one without echo so the local logon can edit its
    // line, but Ctrl-C still interrupts (Ctrl-Break) during set-up and the
    // output keeps the terminal's own line handling.
    // Enter must arrive as CR, as the PC's keyboard gives it.
    termios t = found;
    t.c_iflag &= static_cast<tcflag_t>(~(INLCR | IGNCR | ICRNL));
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return t;
}

termios DoorModeOf(const termios& found) {
    termios t = found;
    t.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
    t.c_oflag &= static_cast<tcflag_t>(~OPOST);
    t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return t;
}

}  // namespace

Terminal::Terminal(int fd, const termios& found, TerminalCaps caps)
    : fd_(fd), found_(found), renderer_(std::move(caps)) {
    crash.found = found_;
    crash.length.store(0);
    crash.fd.store(fd_);
    static bool registered = false;
    if (!registered) {
        registered = true;
        AddCrashRestore(RestoreAfterCrash);
        SetStopRestore(RestoreAfterCrash);
    }
    QuerySize();
    SetMode(Mode::kPlain);
    SetBlocking(false);
    WatchFd(fd_);
}

Terminal::~Terminal() {
    Restore();
    UnwatchFd(fd_);
    crash.fd.store(-1);
    close(fd_);
}

void Terminal::QuerySize() {
    winsize size{};
    int rows = 25, columns = 80;
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    }
    renderer_.Resize(rows, columns);
}

void Terminal::ArmCrashRestore() {
    std::string bytes;
    if (mode_ == Mode::kDoor) {
        const TerminalCaps& caps = renderer_.caps();
        bytes = caps.reset_attributes + caps.show_cursor;
        if (!caps.leave_screen.empty()) {
            bytes += caps.leave_screen;
        } else {
            caps.move_to(bytes, renderer_.rows() - 1, 0);
            bytes += "\r\n";
        }
    }
    std::size_t length = std::min(bytes.size(), sizeof crash.bytes);
    crash.length.store(0);
    std::memcpy(crash.bytes, bytes.data(), length);
    crash.length.store(length);
}

void Terminal::SetMode(Mode mode) {
    mode_ = mode;
    if (dead_) return;
    termios t = found_;
    if (mode == Mode::kPlain) t = PlainModeOf(found_);
    if (mode == Mode::kDoor) t = DoorModeOf(found_);
    // TCSADRAIN: what was written in the old mode leaves in the old mode.
    while (tcsetattr(fd_, TCSADRAIN, &t) != 0 && errno == EINTR) {
    }
    ArmCrashRestore();
}

// Writes never block the door: a sysop's terminal that stops reading (a
// stalled ssh session) must not stall the caller. What the terminal does not
// take stays queued in order and goes out at the next frame, which is not
// drawn until the queue is empty; the renderer's copy of the screen is
// therefore always what the terminal will show once it has read everything.
void Terminal::WriteAll(const std::string& bytes) {
    if (dead_) return;
    if (pending_.size() + bytes.size() > kMaxPendingBytes) {
        // Stalled for good: forget the backlog and redraw from scratch once
        // the terminal reads again.
        DropUnsent();
        renderer_.Invalidate();
        return;
    }
    pending_ += bytes;
    Flush(0);
}

// The terminal has taken the queue up to some byte, perhaps in the middle of
// an escape sequence; a CAN after the cut ends such a sequence (and does
// nothing outside one), so whatever comes next is read from its start.
void Terminal::DropUnsent() {
    if (!pending_.empty()) pending_.assign(1, kCancel);
}

bool Terminal::Flush(int wait_ms) {
    uint64_t give_up = MonotonicNs() + static_cast<uint64_t>(wait_ms) * uint64_t{1'000'000};
    std::size_t done = 0;
    while (done < pending_.size() && !dead_) {
        ssize_t n = write(fd_, pending_.data() + done, pending_.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            uint64_t now = MonotonicNs();
            if (now >= give_up) break;
            pollfd out{fd_, POLLOUT, 0};
            poll(&out, 1, static_cast<int>((give_up - now) / 1'000'000ull) + 1);
            continue;
        }
        dead_ = true;  // hung up: the door goes on without a screen
        UnwatchFd(fd_);
    }
    pending_.erase(0, done);
    if (dead_) pending_.clear();
    return pending_.empty();
}

void Terminal::SetBlocking(bool blocking) {
    int flags = fcntl(fd_, F_GETFL);
    if (flags < 0) return;
    fcntl(fd_, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

void Terminal::PlainWrite(const uint8_t* bytes, std::size_t count) {
    if (mode_ != Mode::kPlain) return;
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (b == '\r' || b == '\n' || b == '\b')
            text.push_back(static_cast<char>(b));
        else
            text += GlyphUtf8(b);  // ESC and the other controls as glyphs: never a sequence
    }
    WriteAll(text);
}

void Terminal::TakeOver() {
    if (mode_ != Mode::kPlain) return;
    SetMode(Mode::kDoor);
    WriteAll(renderer_.caps().enter_screen);
    renderer_.Invalidate();
    Present(/*force=*/true);
}

void Terminal::Present(bool force) {
    if (mode_ != Mode::kDoor || dead_) return;
    if (!pending_.empty() && !Flush(0)) return;  // the terminal is behind: no new frame yet
    uint64_t now = MonotonicNs();
    if (!force && now - last_frame_ns_ < kFrameNs) return;
    last_frame_ns_ = now;
    RetakeAfterStop();
    if (TakeResize()) QuerySize();
    detail::CursorState cursor = detail::Cursor();
    // Bit 5 of the cursor's start line (the BIOS's 2000h) hides it.
    bool visible = (cursor.shape & 0x2000) == 0;
    frame_.clear();
    renderer_.SetBrightBackgrounds(!BiosBlinkEnabled());
    renderer_.Render(detail::ScreenCells(), detail::ScreenRows(), cursor.x, cursor.y, visible, frame_);
    if (!frame_.empty()) WriteAll(frame_);
}

void Terminal::RetakeAfterStop() {
    if (!TakeContinued()) return;
    // Back from a stop: the terminal was given back meanwhile.
    SetMode(mode_);
    if (mode_ == Mode::kDoor) {
        WriteAll(renderer_.caps().enter_screen);
        QuerySize();  // redraws everything
    }
}

void Terminal::PumpKeys() {
    if ((mode_ != Mode::kPlain && mode_ != Mode::kDoor) || dead_) return;
    RetakeAfterStop();
    uint64_t now = MonotonicNs();
    keys_.clear();
    uint8_t buffer[512];
    for (;;) {
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            decoder_.Feed(buffer, static_cast<std::size_t>(n), now, keys_);
            if (static_cast<std::size_t>(n) < sizeof buffer) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            dead_ = true;  // EIO: the terminal hung up
            UnwatchFd(fd_);
        }
        break;
    }
    decoder_.Expire(now, keys_);
    for (const PcKey& key : keys_) detail::KbdPush(key.character, key.scan);
}

uint64_t Terminal::KeyDeadlineNs() const { return decoder_.DeadlineNs(); }

void Terminal::Beep() {
    if (mode_ == Mode::kPlain || mode_ == Mode::kDoor) WriteAll(renderer_.caps().bell);
}

void Terminal::KeepMessage(const std::string& cp437) {
    if (messages_.size() >= kKeptMessages) messages_.erase(messages_.begin());
    messages_.push_back(cp437);
}

// A board's SIGHUP or SIGTERM must end the door within a second: then the
// give-back waits only for what is left of it, not for the full wait.
int Terminal::GiveBackWaitMs() {
    const uint64_t signalled_ns = SignalledEndNs();
    if (signalled_ns == 0) return kGiveBackWaitMs;
    const uint64_t until_ns = signalled_ns + kSignalledEndBudgetNs;
    const uint64_t now_ns = MonotonicNs();
    if (now_ns >= until_ns) return 0;
    return std::min(kGiveBackWaitMs, static_cast<int>((until_ns - now_ns) / 1'000'000ull));
}

void Terminal::Restore() {
    if (mode_ == Mode::kRestored) return;
    if (mode_ == Mode::kDoor) {
        const TerminalCaps& caps = renderer_.caps();
        if (caps.leave_screen.empty()) Present(/*force=*/true);
        // The give-back must reach a terminal that is alive but slow: screen
        // updates it has not taken yet are dropped, so that only the
        // give-back is waited for.
        DropUnsent();
        std::string bytes = caps.reset_attributes + caps.show_cursor;
        if (!caps.leave_screen.empty()) {
            bytes += caps.leave_screen;
        } else {
            // No alternate screen (the Linux console): the door's last screen
            // stays, and the shell's prompt comes below it.
            caps.move_to(bytes, renderer_.rows() - 1, 0);
            bytes += "\r\n";
        }
        if (!caps.leave_screen.empty()) {
            for (const std::string& line : messages_) {
                for (char c : line) bytes += GlyphUtf8(static_cast<uint8_t>(c));
                bytes += "\r\n";
            }
        }
        WriteAll(bytes);
    }
    Flush(GiveBackWaitMs());
    SetBlocking(true);
    messages_.clear();
    SetMode(Mode::kRestored);
}

void Terminal::Suspend() {
    if (mode_ != Mode::kDoor && mode_ != Mode::kPlain) return;
    mode_before_suspend_ = mode_;
    if (mode_ == Mode::kDoor) {
        // As for the give-back: the door's screen is left at once, so what
        // the terminal has not taken of it is dropped, not waited for.
        DropUnsent();
        const TerminalCaps& caps = renderer_.caps();
        std::string bytes = caps.reset_attributes + caps.show_cursor + caps.leave_screen;
        // The shell gets a clear screen of its own, not what the terminal
        // held before the door; what the console shows above its cursor
        // (the door's "Type EXIT to return" line) is put on it.
        bytes += caps.clear_screen;
        detail::CursorState cursor = detail::Cursor();
        const uint8_t* cells = detail::ScreenCells();
        bool any = false;
        for (int y = 0; y < cursor.y - 1 && y < detail::ScreenRows(); ++y) {
            const uint8_t* row = cells + y * 160;
            int last = 80;
            while (last > 0 && (row[(last - 1) * 2] == ' ' || row[(last - 1) * 2] == 0)) --last;
            if (last == 0 && !any) continue;
            any = true;
            for (int x = 0; x < last; ++x) bytes += GlyphUtf8(row[x * 2]);
            bytes += "\r\n";
        }
        WriteAll(bytes);
    }
    // The program gets the terminal as any program expects it: everything
    // of the door's written out, and blocking (the descriptor is shared).
    Flush(kGiveBackWaitMs);
    SetBlocking(true);
    UnwatchFd(fd_);
    decoder_.Reset();
    messages_.clear();
    SetMode(Mode::kSuspended);
}

void Terminal::Resume() {
    if (mode_ != Mode::kSuspended) return;
    SetMode(mode_before_suspend_);
    SetBlocking(false);
    if (!dead_) WatchFd(fd_);
    if (mode_ == Mode::kDoor) {
        QuerySize();  // the shell may have seen the window resized
        WriteAll(renderer_.caps().enter_screen);
        renderer_.Invalidate();
        Present(/*force=*/true);
    }
}

// ---------------------------------------------------------------------------

namespace {

// The device number of the process's controlling terminal (the tty_nr of
// /proc/self/stat), 0 for none. A descriptor opened through /dev/tty reports
// /dev/tty's own number, not the terminal's.
dev_t ControllingTerminalDevice() {
    FILE* f = fopen("/proc/self/stat", "r");
    if (!f) return 0;
    char buffer[1024] = {};
    std::size_t n = fread(buffer, 1, sizeof buffer - 1, f);
    fclose(f);
    buffer[n] = 0;
    const char* p = strrchr(buffer, ')');  // the command name may hold blanks
    if (!p) return 0;
    int pid_unused = 0;
    char state = 0;
    int ppid = 0, pgrp = 0, session = 0;
    unsigned tty_nr = 0;
    (void)pid_unused;
    if (sscanf(p + 1, " %c %d %d %d %u", &state, &ppid, &pgrp, &session, &tty_nr) != 5) return 0;
    unsigned major = (tty_nr >> 8) & 0xFFF, minor = (tty_nr & 0xFF) | ((tty_nr >> 12) & 0xFFF00);
    return tty_nr == 0 ? 0 : makedev(major, minor);
}

dev_t TerminalDevice(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    if (st.st_rdev == makedev(5, 0)) return ControllingTerminalDevice();
    return st.st_rdev;
}

}  // namespace

bool IsCallersLine(int fd) {
    dev_t console = TerminalDevice(fd);
    if (console == 0) return false;
    auto same = [&](const struct stat& other) { return S_ISCHR(other.st_mode) && other.st_rdev == console; };
    for (int n = 1; n <= 4; ++n) {
        std::string name = "HALVEX_COM" + std::to_string(n);
        const char* value = getenv(name.c_str());
        std::string line = value ? value : "/dev/ttyS" + std::to_string(n - 1);
        std::string kind = line.substr(0, line.find(','));
        struct stat other {};
        if (kind == "stdio") {
            if ((fstat(0, &other) == 0 && same(other)) || (fstat(1, &other) == 0 && same(other))) return true;
        } else if (kind.rfind("fd:", 0) == 0) {
            int line_fd = atoi(kind.c_str() + 3);
            if (line_fd >= 0 && fstat(line_fd, &other) == 0 && same(other)) return true;
        } else if (!kind.empty() && kind[0] == '/') {
            if (stat(kind.c_str(), &other) == 0 && same(other)) return true;
        }
    }
    return false;
}

std::unique_ptr<Terminal> OpenConsole(const std::string& setting, std::string& error) {
    error.clear();
    if (setting == "none") return nullptr;
    bool automatic = setting.empty() || setting == "auto";
    std::string path = automatic ? "/dev/tty" : setting;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (!automatic) error = "cannot open the console " + path + ": " + strerror(errno) + "; running without one";
        return nullptr;
    }
    termios found{};
    if (tcgetattr(fd, &found) != 0) {
        if (!automatic) error = "the console " + path + " is not a terminal; running without one";
        close(fd);
        return nullptr;
    }
    if (IsCallersLine(fd)) {
        // The sysop's screen on the caller's line would send the caller the
        // status area and take the caller's bytes as sysop keys.
        if (!automatic) error = "the console " + path + " is the caller's line; running without one";
        close(fd);
        return nullptr;
    }
    if (automatic) {
        // The terminal under its own name when a standard stream is on it,
        // so the sysop's shell sees its real tty rather than /dev/tty.
        dev_t device = ControllingTerminalDevice();
        for (int standard = 0; standard <= 2 && device != 0; ++standard) {
            struct stat st {};
            const char* name = nullptr;
            if (fstat(standard, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device &&
                (name = ttyname(standard)) != nullptr) {
                int named = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
                if (named >= 0) {
                    close(fd);
                    fd = named;
                }
                break;
            }
        }
    }
    TerminalCaps caps;
    const char* term = getenv("TERM");
    if (!LoadTerminfoCaps(term, fd, caps)) caps = TerminalCaps::Ansi(8);
    return std::make_unique<Terminal>(fd, found, std::move(caps));
}

uint8_t VideoModeFromEnvironment(const Terminal* terminal) {
    const char* value = getenv("HALVEX_VIDEOMODE");
    std::string mode = value ? value : "auto";
    if (mode == "3") return 3;
    if (mode == "7") return 7;
    if (mode != "auto" && !mode.empty())
        fprintf(stderr, "halvex: HALVEX_VIDEOMODE must be auto, 3 or 7, not '%s'; using auto\n", mode.c_str());
    return terminal && terminal->colors() < 8 ? 7 : 3;
}

}  // namespace pc::host
