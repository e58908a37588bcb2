// A connected TCP pair on the loopback interface (the door's end and the
// caller's), on a port the system picks, so parallel runs never meet.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace test_support {

// A listening socket on the loopback interface, on a port the system picks
// (given back in `port`); -1 when none could be had.
inline int LoopbackListener(int& port, bool close_on_exec = false) {
    int listener = socket(AF_INET, SOCK_STREAM | (close_on_exec ? SOCK_CLOEXEC : 0), 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(listener);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return listener;
}

// With close_on_exec, neither end reaches a child unless it is handed over
// (dup2 onto the child's descriptor), as a board keeps its sockets.
inline bool LoopbackPair(int& door_end, int& caller_end, bool close_on_exec = false) {
    const int cloexec = close_on_exec ? SOCK_CLOEXEC : 0;
    int port = 0;
    const int listener = LoopbackListener(port, close_on_exec);
    if (listener < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    caller_end = socket(AF_INET, SOCK_STREAM | cloexec, 0);
    if (connect(caller_end, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(listener);
        return false;
    }
    // The connection is queued already; the accept never waits long, and
    // not at all past its deadline.
    pollfd p{listener, POLLIN, 0};
    door_end = poll(&p, 1, 10'000) == 1 ? accept4(listener, nullptr, nullptr, cloexec) : -1;
    close(listener);
    int one = 1;
    setsockopt(caller_end, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return door_end >= 0;
}

}  // namespace test_support
