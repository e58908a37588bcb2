// The test's end of one of the door's lines (the caller's socket, or the
// master side of a pseudo-terminal that is the caller's or the sysop's
// terminal): a thread of its own keeps everything that comes, so the door
// never blocks writing, and the test waits for what it expects with a
// deadline, or takes what came piece by piece.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "wait.h"

namespace test_support {

class LineEnd {
public:
    // Takes the descriptor over; it is closed with the object.
    explicit LineEnd(int fd) : fd_(fd) {
        if (fd_ < 0) return;
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        reader_ = std::thread([this] { Read(); });
    }
    ~LineEnd() { Close(); }
    LineEnd(const LineEnd&) = delete;
    LineEnd& operator=(const LineEnd&) = delete;

    int fd() const { return fd_; }

    // Waits until the text has come (from byte `from` on); false at the
    // deadline or when the line closed without it.
    bool Sees(const std::string& text, int timeout_ms = kDeadlineMs, std::size_t from = 0) {
        return Until([&](const std::string& seen) { return seen.find(text, from) != std::string::npos; }, timeout_ms);
    }
    // Waits until what has come satisfies the test.
    template <typename Test>
    bool Until(Test test, int timeout_ms = kDeadlineMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_until(lock, Deadline(timeout_ms), [&] { return test(seen_) || closed_; });
        return test(seen_);
    }
    // Waits until at least `count` bytes have come.
    bool Has(std::size_t count, int timeout_ms = kDeadlineMs) {
        return Until([&](const std::string& seen) { return seen.size() >= count; }, timeout_ms);
    }
    // Waits until the door's end has closed (end of file, or EIO on a
    // pseudo-terminal whose other side is gone).
    bool SeesClose(int timeout_ms = kDeadlineMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_until(lock, Deadline(timeout_ms), [&] { return closed_; });
    }
    // Everything that has come.
    std::string Bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::size_t Size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_.size();
    }
    // What came after the last take, up to and including the text; all of
    // it when the text has not come by the deadline.
    std::string TakeThrough(const std::string& text, int timeout_ms = kDeadlineMs) {
        const std::size_t from = taken_;
        Sees(text, timeout_ms, from);
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t at = seen_.find(text, from);
        return TakeTo(at == std::string::npos ? seen_.size() : at + text.size());
    }
    // The next `count` bytes after the last take (fewer at the deadline).
    std::string Take(std::size_t count, int timeout_ms = kDeadlineMs) {
        const std::size_t from = taken_;
        Has(from + count, timeout_ms);
        std::lock_guard<std::mutex> lock(mutex_);
        return TakeTo(std::min(seen_.size(), from + count));
    }
    // Everything after the last take until the door closes its end (or the
    // deadline).
    std::string TakeRest(int timeout_ms = kDeadlineMs) {
        SeesClose(timeout_ms);
        std::lock_guard<std::mutex> lock(mutex_);
        return TakeTo(seen_.size());
    }

    // Sends the bytes, waiting for room at most timeout_ms in all.
    void Send(const std::string& bytes, int timeout_ms = kDeadlineMs) {
        const uint64_t deadline = NowMs() + static_cast<uint64_t>(timeout_ms);
        std::size_t done = 0;
        while (fd_ >= 0 && done < bytes.size() && NowMs() < deadline) {
            const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            } else {
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, 50);
            }
        }
    }

    // The test's side hangs up: the reader stops and the descriptor closes.
    void Close() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // Deadlines are generous: they only run out when something is wrong,
    // and a loaded two-core machine may take seconds to start a program.
    static constexpr int kDeadlineMs = 20000;

private:
    static std::chrono::steady_clock::time_point Deadline(int timeout_ms) {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    // Called with the lock held.
    std::string TakeTo(std::size_t end) {
        std::string out = seen_.substr(taken_, end - taken_);
        taken_ = end;
        return out;
    }
    void Read() {
        char buf[65536];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = read(fd_, buf, sizeof buf);
            std::lock_guard<std::mutex> lock(mutex_);
            if (n > 0) {
                seen_.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                closed_ = true;
                changed_.notify_all();
                return;
            }
            changed_.notify_all();
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string seen_;
    std::size_t taken_ = 0;  // how much the takes have given out
    bool closed_ = false;
};

}  // namespace test_support
