// Waiting in tests: the monotonic clock in milliseconds and a condition
// checked until a deadline. Deadlines are generous: they only run out when
// something is wrong, and a loaded two-core machine may take seconds to start
// a program.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace test_support {

inline uint64_t NowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Checks the condition every 20 ms until it holds (true) or the deadline
// passes (false).
inline bool WaitFor(const std::function<bool()>& condition, int timeout_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace test_support
