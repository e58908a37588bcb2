// The caller's end of a door that dials out (HALVEX_COM1=tcp:...): a
// listening socket on the loopback interface the door connects to, a thread
// that keeps everything the door sends, and the caller's typing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

#include "wait.h"

namespace test_support {

class TcpCaller {
public:
    TcpCaller() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // Port 0: the system picks a free port, so parallel tests never meet.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        reader_ = std::thread([this] { Read(); });
    }
    ~TcpCaller() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (connection_ >= 0) close(connection_);
        if (listener_ >= 0) close(listener_);
    }
    TcpCaller(const TcpCaller&) = delete;
    TcpCaller& operator=(const TcpCaller&) = delete;

    int port() const { return port_; }
    bool Connected() const { return connection_ >= 0; }
    // Whether the door has closed its end.
    bool HungUp() const { return closed_; }
    // The caller leaves: the connection is shut down from this end.
    void HangUp() {
        if (connection_ >= 0) shutdown(connection_, SHUT_RDWR);
    }
    std::string Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Sends the bytes, waiting for room at most timeout_ms in all.
    void Send(const std::string& bytes, int timeout_ms = 10000) {
        const uint64_t deadline = NowMs() + static_cast<uint64_t>(timeout_ms);
        std::size_t done = 0;
        while (connection_ >= 0 && done < bytes.size() && NowMs() < deadline) {
            ssize_t n = send(connection_, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
            pollfd p{connection_, POLLOUT, 0};
            poll(&p, 1, 50);
        }
    }

private:
    void Read() {
        while (!stop_ && connection_ < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                int fd = accept(listener_, nullptr, nullptr);
                if (fd < 0) continue;
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                connection_ = fd;
            }
        }
        char buf[4096];
        while (!stop_ && connection_ >= 0) {
            pollfd p{connection_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = read(connection_, buf, sizeof buf);
            if (n <= 0) {
                closed_ = true;
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buf, static_cast<std::size_t>(n));
        }
    }

    int listener_ = -1;
    std::atomic<int> connection_{-1};
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closed_{false};
    std::mutex mutex_;
    std::string received_;
    std::thread reader_;
};

}  // namespace test_support
