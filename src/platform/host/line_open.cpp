// Opening the caller's line on the host: a serial device or pseudo-terminal
// by path, an inherited descriptor, standard input and output, a TCP
// connection out, or one caller accepted on a listening socket.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/host/line_fd.h"
#include "platform/machine.h"

namespace pc::host {
namespace {

constexpr int kConnectTimeoutMs = 10'000;
constexpr int kAcceptPollMs = 200;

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
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) TuneSocket(fd, /*owned=*/false);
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
        error = "cannot resolve " + (host ? spec.host : std::string("*")) + ":" + spec.port + ": " +
                gai_strerror(rc);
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
        pollfd p{fd.fd, POLLOUT, 0};
        int soerr = 0;
        socklen_t len = sizeof soerr;
        if (poll(&p, 1, kConnectTimeoutMs) <= 0) {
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

// Waits for one caller. The wait keeps the machine's touch point going, so
// that SIGTERM or SIGHUP from the BBS ends the door while nobody has called.
std::unique_ptr<line::Transport> OpenListen(const line::Spec& spec, std::string& error) {
    AddrInfoGuard found;
    if (!Resolve(spec, true, found, error)) return nullptr;
    FdGuard listener;
    std::string last_error = "no address";
    for (addrinfo* a = found.list; a && listener.fd < 0; a = a->ai_next) {
        FdGuard fd{socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol)};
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
    for (;;) {
        pollfd p{listener.fd, POLLIN, 0};
        int ready = poll(&p, 1, kAcceptPollMs);
        if (ready > 0) {
            int caller = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (caller >= 0) return SocketTransport(caller, error);
            if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
                error = "cannot accept a caller on " + spec.host + ":" + spec.port + ": " + Errno();
                return nullptr;
            }
        }
        detail::Service();   // a pending end (SIGTERM, SIGHUP) ends the door here
    }
}

std::unique_ptr<line::Transport> OpenHostLine(const line::Spec& spec, int, std::string& error) {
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

// Installed as the line opener whenever this back-end is linked (the link
// keeps this file through the anchor below).
[[maybe_unused]] const bool installed = (line::SetOpener(&OpenHostLine), true);

}  // namespace
}  // namespace pc::host

extern "C" const int halvex_host_lines_anchor = 1;

namespace pc {
bool HostDescriptorIsSocket(int descriptor) {
    struct stat st {};
    return descriptor >= 0 && fstat(descriptor, &st) == 0 && S_ISSOCK(st.st_mode);
}
}  // namespace pc
