#include "platform/host/line_fd.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/host/host.h"
#include "platform/host/signals.h"
#include "platform/machine.h"

namespace pc::host {
namespace {

// ---------------------------------------------------------------------------
// Settings found at start, put back at every end: a terminal's termios and
// status flags, an inherited socket's Nagle setting. By the line's release,
// and by the crash restore (async-signal-safe: tcsetattr, fcntl and
// setsockopt only) when no exit procedure can run.

constexpr int kMaxSaved = 8;
struct SavedTerminal {
    std::atomic<bool> active{false};
    int fd = -1;
    bool has_termios = false;
    termios settings{};
    bool has_status_flags = true;
    int status_flags = 0;
    int nodelay = -1;  // TCP_NODELAY as the board had it; -1: not changed
};

void PutBack(const SavedTerminal& s) {
    if (s.has_termios) tcsetattr(s.fd, TCSANOW, &s.settings);
    if (s.has_status_flags) fcntl(s.fd, F_SETFL, s.status_flags);
    if (s.nodelay >= 0) setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &s.nodelay, sizeof s.nodelay);
}
SavedTerminal saved[kMaxSaved];
std::atomic<bool> crash_restore_added{false};

// Newest first, as a release does: a descriptor taken over twice (standard
// input and output on one open terminal) ends with what it had first.
void RestoreAfterCrash() {
    for (int i = kMaxSaved - 1; i >= 0; --i) {
        SavedTerminal& s = saved[i];
        if (s.active.load()) PutBack(s);
    }
}

// A slot for the descriptor's settings (filled in by the caller), or -1.
int SaveSlot(int fd) {
    for (int i = 0; i < kMaxSaved; ++i) {
        SavedTerminal& s = saved[i];
        if (s.active.load()) continue;
        s.fd = fd;
        s.has_termios = false;
        s.has_status_flags = false;
        s.nodelay = -1;
        return i;
    }
    return -1;
}

void Activate(int slot) {
    saved[slot].active.store(true);
    if (!crash_restore_added.exchange(true)) AddCrashRestore(RestoreAfterCrash);
}

int SaveTerminal(int fd, const termios* settings, int status_flags) {
    int slot = SaveSlot(fd);
    if (slot < 0) return -1;
    SavedTerminal& s = saved[slot];
    s.has_termios = settings != nullptr;
    if (settings) s.settings = *settings;
    s.has_status_flags = true;
    s.status_flags = status_flags;
    Activate(slot);
    return slot;
}

// An inherited socket sends at once while the door holds it: the door
// batches its output itself, and Nagle's delay meeting the caller's delayed
// acknowledgement would hold the end of a picture back some 40 ms. The
// board's setting comes back at the end.
int TakeOverNagle(int fd) {
    int nodelay = 0;
    socklen_t size = sizeof nodelay;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size) != 0 || nodelay != 0) return -1;  // not TCP, or set
    int slot = SaveSlot(fd);
    if (slot < 0) return -1;
    saved[slot].nodelay = 0;
    Activate(slot);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return slot;
}

void RestoreTerminal(int slot) {
    if (slot < 0) return;
    SavedTerminal& s = saved[slot];
    if (!s.active.load()) return;
    PutBack(s);
    s.active.store(false);
}

// Raw: no echo, no CR/LF translation, no signals from ^C/^Z/^\, no XON/XOFF
// of the host's own (those bytes belong to the door), 8 bits clean.
void MakeRaw(termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// The nearest speed termios knows (it has no 14400, for one). Never B0,
// which would hang the line up.
speed_t NearestSpeed(uint32_t bps) {
    struct Entry {
        uint32_t bps;
        speed_t speed;
    };
    static constexpr Entry kSpeeds[] = {
        {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},      {200, B200},
        {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},    {4800, B4800},
        {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
    speed_t best = B9600;
    double best_ratio = 1e9;
    for (const Entry& e : kSpeeds) {
        double ratio = e.bps > bps ? static_cast<double>(e.bps) / bps : static_cast<double>(bps) / e.bps;
        if (ratio < best_ratio) {
            best_ratio = ratio;
            best = e.speed;
        }
    }
    return best;
}

bool IsFifo(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

class FdTransport final : public line::Transport {
public:
    explicit FdTransport(const FdLineSetup& setup) : setup_(setup) { modem_changes_on_refresh = true; }
    ~FdTransport() override { Release(); }

    bool Start(std::string& error) {
        in_socket_ = IsSocket(setup_.in_fd);
        out_socket_ = IsSocket(setup_.out_fd);
        out_fifo_ = IsFifo(setup_.out_fd);
        if (!TakeOver(setup_.in_fd, in_slot_, /*terminal_settings=*/true, error)) return false;
        // Standard output on the same terminal as standard input: its
        // settings are already the line's, but it may be a separate open
        // file whose writes would block.
        if (setup_.out_fd != setup_.in_fd &&
            !TakeOver(setup_.out_fd, out_slot_, /*terminal_settings=*/!SameTerminal(), error))
            return false;
        int bits = 0;
        modem_ioctl_ = setup_.device && ioctl(setup_.in_fd, TIOCMGET, &bits) == 0;
        RefreshModem();
        WatchFd(setup_.in_fd);
        watching_in_ = true;
        return true;
    }

    line::Status Receive(uint8_t* buffer, std::size_t capacity, std::size_t& count) override {
        count = 0;
        ssize_t n =
            in_socket_ ? recv(setup_.in_fd, buffer, capacity, MSG_DONTWAIT) : read(setup_.in_fd, buffer, capacity);
        if (n > 0) {
            count = static_cast<std::size_t>(n);
            return line::Status::kGood;
        }
        if (n == 0 && capacity > 0) return line::Status::kClosed;  // end of file: the caller is gone
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return line::Status::kEmpty;
        return line::Status::kClosed;  // EIO from a hung-up terminal, a reset connection
    }

    line::Status Send(const uint8_t* bytes, std::size_t size, std::size_t& count) override {
        count = 0;
        ssize_t n = 0;
        if (out_socket_) {
            n = send(setup_.out_fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else if (out_fifo_) {
            n = WriteWithoutSigpipe(bytes, size);
        } else {
            n = write(setup_.out_fd, bytes, size);
        }
        if (n >= 0) {
            count = static_cast<std::size_t>(n);
            return line::Status::kGood;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return line::Status::kGood;
        return line::Status::kClosed;
    }

    line::ModemLines Modem() override { return modem_; }

    void RefreshModem() override {
        if (!modem_ioctl_) return;  // sockets, pipes and pseudo-terminals: carrier is the connection
        int bits = 0;
        if (ioctl(setup_.in_fd, TIOCMGET, &bits) != 0) return;
        modem_.cts = bits & TIOCM_CTS;
        modem_.dsr = bits & TIOCM_DSR;
        modem_.ri = bits & TIOCM_RI;
        modem_.dcd = bits & TIOCM_CD;
    }

    // The end shows in a zero-time poll before a read would reach it: the
    // peer's FIN (POLLRDHUP) or reset (POLLERR) on a socket, POLLHUP on a
    // pipe whose writer is gone or a terminal hung up; standard output
    // closed on its own side ends the line too.
    bool EndHeld() override {
        pollfd fds[2] = {{setup_.in_fd, POLLIN | POLLRDHUP, 0}, {setup_.out_fd, 0, 0}};
        nfds_t count = setup_.out_fd != setup_.in_fd ? 2 : 1;
        if (poll(fds, count, 0) > 0) {
            constexpr short kEnd = POLLHUP | POLLERR | POLLNVAL;
            if (fds[0].revents & (kEnd | POLLRDHUP)) return true;
            if (count == 2 && (fds[1].revents & kEnd)) return true;
        }
        RefreshModem();
        return false;
    }

    void SetModemControl(bool dtr, bool rts) override {
        if (!modem_ioctl_) return;
        int set = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
        int clear = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
        if (set) ioctl(setup_.in_fd, TIOCMBIS, &set);
        if (clear) ioctl(setup_.in_fd, TIOCMBIC, &clear);
    }

    void SetFormat(const line::Format& format) override {
        if (!setup_.device || !isatty(setup_.in_fd)) return;
        termios t{};
        if (tcgetattr(setup_.in_fd, &t) != 0) return;
        MakeRaw(t);
        t.c_cflag |= CLOCAL | CREAD | CRTSCTS;  // the door reads the carrier itself
        t.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
        static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
        t.c_cflag |= kSizes[std::clamp<int>(format.data_bits, 5, 8) - 5];
        switch (format.parity) {
        case line::Parity::kNone: break;
        case line::Parity::kEven: t.c_cflag |= PARENB; break;
        case line::Parity::kOdd: t.c_cflag |= PARENB | PARODD; break;
        case line::Parity::kMark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case line::Parity::kSpace: t.c_cflag |= PARENB | CMSPAR; break;
        }
        if (format.two_stop_bits) t.c_cflag |= CSTOPB;
        // A divisor of 0 names no usable rate: the speed stays as it is.
        if (format.BitsPerSecond() != 0) {
            speed_t speed = NearestSpeed(format.BitsPerSecond());
            cfsetispeed(&t, speed);
            cfsetospeed(&t, speed);
        }
        tcsetattr(setup_.in_fd, TCSANOW, &t);
    }

    void WatchWritable(bool on) override {
        // The host's wait watches one direction per descriptor, and the input
        // side is already watched: writability is watched on a duplicate.
        if (on && write_watch_fd_ < 0) {
            write_watch_fd_ = setup_.out_fd == setup_.in_fd ? fcntl(setup_.out_fd, F_DUPFD_CLOEXEC, 3) : setup_.out_fd;
            if (write_watch_fd_ < 0) return;
            WatchFd(write_watch_fd_, /*for_writing=*/true);
        } else if (!on && write_watch_fd_ >= 0) {
            StopWriteWatch();
        }
    }

    void WatchReadable(bool on) override {
        if (released_ || on == watching_in_) return;
        if (on)
            WatchFd(setup_.in_fd);
        else
            UnwatchFd(setup_.in_fd);
        watching_in_ = on;
    }

    bool WaitWritable(int timeout_ms) override {
        pollfd p{setup_.out_fd, POLLOUT, 0};
        return poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLOUT);
    }

    void Unwatch() override {
        if (watching_in_) UnwatchFd(setup_.in_fd);
        watching_in_ = false;
        StopWriteWatch();
    }

    void Release() override {
        if (released_) return;
        released_ = true;
        Unwatch();
        RestoreTerminal(out_slot_);
        RestoreTerminal(in_slot_);
        out_slot_ = in_slot_ = -1;
        // An inherited descriptor stays open and is never shut down: the
        // BBS still owns the connection.
        if (setup_.owned) {
            close(setup_.in_fd);
            if (setup_.out_fd != setup_.in_fd) close(setup_.out_fd);
        }
    }

private:
    bool SameTerminal() const {
        struct stat a {
        }, b{};
        return isatty(setup_.in_fd) && isatty(setup_.out_fd) && fstat(setup_.in_fd, &a) == 0 &&
               fstat(setup_.out_fd, &b) == 0 && a.st_rdev == b.st_rdev;
    }

    // Raw mode for a terminal, non-blocking I/O for anything that is not a
    // socket (sockets are asked per call, so the flags of a descriptor the
    // BBS shares stay as they are); both are put back at the end.
    bool TakeOver(int fd, int& slot, bool terminal_settings, std::string& error) {
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0) {
            error = "descriptor " + std::to_string(fd) + " is not open";
            return false;
        }
        if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);  // a program the sysop runs never inherits the caller
        if (IsSocket(fd)) {
            if (!setup_.owned) slot = TakeOverNagle(fd);
            return true;
        }
        termios original{};
        bool tty = terminal_settings && isatty(fd) && tcgetattr(fd, &original) == 0;
        slot = SaveTerminal(fd, tty ? &original : nullptr, flags);
        if (tty) {
            termios raw = original;
            if (setup_.device) raw.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
            if (setup_.raw_terminal || setup_.device) MakeRaw(raw);
            if (setup_.device) raw.c_cflag |= CLOCAL | CREAD;
            if (tcsetattr(fd, TCSANOW, &raw) != 0) {
                error = std::string("cannot set up the terminal: ") + strerror(errno);
                return false;
            }
            // The settings given back never hang the call up when the door
            // closes the device.
            if (setup_.device && slot >= 0) saved[slot].settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        }
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        return true;
    }

    void StopWriteWatch() {
        if (write_watch_fd_ < 0) return;
        UnwatchFd(write_watch_fd_);
        if (write_watch_fd_ != setup_.out_fd) close(write_watch_fd_);
        write_watch_fd_ = -1;
    }

    // A pipe whose reader is gone raises SIGPIPE on write: hold it blocked
    // for the write and take it back off the queue if it came.
    ssize_t WriteWithoutSigpipe(const uint8_t* bytes, std::size_t size) {
        sigset_t pipe_set, old_set;
        sigemptyset(&pipe_set);
        sigaddset(&pipe_set, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        bool was_pending = sigismember(&pending, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
        ssize_t n = write(setup_.out_fd, bytes, size);
        int saved_errno = errno;
        if (n < 0 && errno == EPIPE && !was_pending) {
            timespec zero{0, 0};
            sigtimedwait(&pipe_set, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
        errno = saved_errno;
        return n;
    }

    FdLineSetup setup_;
    bool in_socket_ = false;
    bool out_socket_ = false;
    bool out_fifo_ = false;
    bool modem_ioctl_ = false;
    bool watching_in_ = false;
    bool released_ = false;
    int write_watch_fd_ = -1;
    int in_slot_ = -1;
    int out_slot_ = -1;
    line::ModemLines modem_;
};

}  // namespace

bool IsSocket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void TuneSocket(int fd, bool owned) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    int idle_s = 60, interval_s = 10, probes = 6;  // a vanished caller is noticed within two minutes
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    if (owned) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::unique_ptr<line::Transport> MakeFdTransport(const FdLineSetup& setup, std::string& error) {
    auto transport = std::make_unique<FdTransport>(setup);
    if (!transport->Start(error)) return nullptr;  // the destructor gives back what was taken
    return transport;
}

}  // namespace pc::host
