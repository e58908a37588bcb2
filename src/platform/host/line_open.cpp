// Opening the caller's line on the host: a serial device or pseudo-terminal
// by path, an inherited descriptor, standard input and output, a TCP
// connection out, or one caller accepted on a listening socket.
#include "platform/host/line_open.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/host/line_fd.h"
#include "platform/machine.h"

namespace pc::host {
namespace {

constexpr uint64_t kConnectTimeoutNs = 10'000'000'000ull;
constexpr uint8_t kF9Scan = 0x43;

std::string Errno() { return strerror(errno); }

// Closes a descriptor unless it was handed on.
struct FdGuard {
    int fd = -1;
    ~FdGuard() {
        if (fd >= 0) close(fd);
    }
    int Release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

struct AddrInfoGuard {
    addrinfo* list = nullptr;
    ~AddrInfoGuard() {
        if (list) freeaddrinfo(list);
    }
};

// A descriptor the machine's sleeps wake for while the line is being opened.
struct WatchGuard {
    int fd;
    WatchGuard(int watched, bool for_writing) : fd(watched) { WatchFd(fd, for_writing); }
    ~WatchGuard() { UnwatchFd(fd); }
};

// Waits in the machine (Idle: a touch point, so SIGTERM, SIGHUP and Ctrl-C
// as Ctrl-Break end the door meanwhile) until the descriptor is ready for
// the events or the host time has come. True when it is ready.
bool WaitReady(int fd, short events, uint64_t give_up_ns) {
    WatchGuard watch(fd, events == POLLOUT);
    for (;;) {
        pollfd p{fd, events, 0};
        if (poll(&p, 1, 0) > 0) return true;
        if (MonotonicNs() >= give_up_ns) return false;
        Idle();
    }
}

std::unique_ptr<line::Transport> OpenDevice(const line::Spec& spec, std::string& error) {
    // Non-blocking, so that the open never waits for a carrier.
    int fd = open(spec.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + spec.path + ": " + Errno();
        return nullptr;
    }
    if (!isatty(fd)) {
        close(fd);
        error = spec.path + " is not a serial device or terminal";
        return nullptr;
    }
    FdLineSetup setup;
    setup.in_fd = setup.out_fd = fd;
    setup.owned = true;
    setup.device = true;
    return MakeFdTransport(setup, error);
}

std::unique_ptr<line::Transport> OpenDescriptor(int fd, std::string& error) {
    if (fcntl(fd, F_GETFD) < 0) {
        error = "descriptor " + std::to_string(fd) + " is not open";
        return nullptr;
    }
    if (IsSocket(fd)) TuneSocket(fd, /*owned=*/false);
    FdLineSetup setup;
    setup.in_fd = setup.out_fd = fd;
    return MakeFdTransport(setup, error);
}

std::unique_ptr<line::Transport> OpenStdio(std::string& error) {
    FdLineSetup setup;
    setup.in_fd = STDIN_FILENO;
    setup.out_fd = STDOUT_FILENO;
    return MakeFdTransport(setup, error);
}

bool Resolve(const line::Spec& spec, bool passive, AddrInfoGuard& found, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (passive) hints.ai_flags = AI_PASSIVE;
    const char* host = spec.host.empty() || spec.host == "*" ? nullptr : spec.host.c_str();
    int rc = getaddrinfo(host, spec.port.c_str(), &hints, &found.list);
    if (rc != 0) {
        error = "cannot resolve " + (host ? spec.host : std::string("*")) + ":" + spec.port + ": " + gai_strerror(rc);
        return false;
    }
    return true;
}

std::unique_ptr<line::Transport> SocketTransport(int fd, std::string& error) {
    TuneSocket(fd, /*owned=*/true);
    FdLineSetup setup;
    setup.in_fd = setup.out_fd = fd;
    setup.owned = true;
    return MakeFdTransport(setup, error);
}

std::unique_ptr<line::Transport> OpenTcp(const line::Spec& spec, std::string& error) {
    AddrInfoGuard found;
    if (!Resolve(spec, false, found, error)) return nullptr;
    std::string last_error = "no address";
    for (addrinfo* a = found.list; a; a = a->ai_next) {
        FdGuard fd{socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol)};
        if (fd.fd < 0) {
            last_error = Errno();
            continue;
        }
        if (connect(fd.fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            last_error = Errno();
            continue;
        }
        int soerr = 0;
        socklen_t len = sizeof soerr;
        if (!WaitReady(fd.fd, POLLOUT, MonotonicNs() + kConnectTimeoutNs)) {
            last_error = "no answer";
            continue;
        }
        if (getsockopt(fd.fd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0 || soerr != 0) {
            last_error = strerror(soerr ? soerr : errno);
            continue;
        }
        return SocketTransport(fd.Release(), error);
    }
    error = "cannot connect to " + spec.host + ":" + spec.port + ": " + last_error;
    return nullptr;
}

// Where the door listens: the host as the line names it (the address bound
// when it names none), and the port the system gave, which differs from
// the line's when that is port 0.
std::string ListeningOn(const line::Spec& spec, int listener) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    char host[NI_MAXHOST] = "", port[NI_MAXSERV] = "";
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return spec.host + ":" + spec.port;
    std::string name = spec.host.empty() || spec.host == "*" ? host : spec.host;
    if (name.find(':') != std::string::npos) name = "[" + name + "]";
    return name + ":" + port;
}

// Whether the sysop has pressed F9 at the console; other keys are dropped.
bool SysopEndsTheWait() {
    while (KbdKeyPressed()) {
        if (KbdReadKey() == 0 && KbdReadKey() == kF9Scan) return true;
    }
    return false;
}

// Waits for one caller, telling the sysop where. The wait sleeps in the
// machine, so the BBS's SIGTERM or SIGHUP and the sysop's Ctrl-C (Ctrl-Break)
// end the door while nobody has called, and F9 ends it with exit code 0 as
// it does in any wait for a key.
std::unique_ptr<line::Transport> OpenListen(const line::Spec& spec, std::string& error) {
    AddrInfoGuard found;
    if (!Resolve(spec, true, found, error)) return nullptr;
    FdGuard listener;
    std::string last_error = "no address";
    for (addrinfo* a = found.list; a && listener.fd < 0; a = a->ai_next) {
        FdGuard fd{socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol)};
        if (fd.fd < 0) {
            last_error = Errno();
            continue;
        }
        int on = 1;
        setsockopt(fd.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd.fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd.fd, 1) != 0) {
            last_error = Errno();
            continue;
        }
        listener.fd = fd.Release();
    }
    if (listener.fd < 0) {
        error = "cannot listen on " + spec.host + ":" + spec.port + ": " + last_error;
        return nullptr;
    }
    const std::string where = ListeningOn(spec, listener.fd);
    SysopMessage("Waiting for a caller on " + where);
    WatchGuard watch(listener.fd, /*for_writing=*/false);
    for (;;) {
        int caller = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (caller >= 0) return SocketTransport(caller, error);
        if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = "cannot accept a caller on " + where + ": " + Errno();
            return nullptr;
        }
        if (SysopEndsTheWait()) Halt(0);
        IdleUntil(kNoDeadline);  // a caller, a key or a signal ends the sleep
    }
}

}  // namespace

std::unique_ptr<line::Transport> OpenHostLine(const line::Spec& spec, std::string& error) {
    switch (spec.kind) {
    case line::Kind::kDevice: return OpenDevice(spec, error);
    case line::Kind::kFd: return OpenDescriptor(spec.fd, error);
    case line::Kind::kStdio: return OpenStdio(error);
    case line::Kind::kTcp: return OpenTcp(spec, error);
    case line::Kind::kListen: return OpenListen(spec, error);
    }
    error = "unknown line kind";
    return nullptr;
}

}  // namespace pc::host
