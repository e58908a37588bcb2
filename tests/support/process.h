// Child processes in tests (a program started through door_launch.h, or a
// forked copy of the test that plays a second process): the end waited for
// with a deadline, the wait status as one exit code, a child that outlives
// its test killed and reaped, and a descriptor read for what has come within
// a short wait.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "wait.h"

namespace test_support {

// The exit code, or 128 + n for a child ended by signal n.
inline int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Waits for the child's end: true with its wait status, or false when the
// deadline passes first (the child is left running). `meanwhile` runs
// between the checks and does the waiting (it drains the child's output so
// the child never blocks writing); without it the wait sleeps 10 ms.
inline bool WaitForStatus(pid_t pid, uint64_t timeout_ms, int& status, const std::function<void()>& meanwhile = {}) {
    const uint64_t deadline = NowMs() + timeout_ms;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 || NowMs() > deadline) return false;
        if (meanwhile)
            meanwhile();
        else
            usleep(10'000);
    }
}

// Kills and reaps a child that is still running.
inline void KillAndReap(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The child's wait status; a child still running at the deadline is killed,
// so the status then says SIGKILL.
inline int WaitOrKill(pid_t pid, uint64_t timeout_ms) {
    int status = 0;
    if (!WaitForStatus(pid, timeout_ms, status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return status;
}

// Appends what the descriptor has within wait_ms to seen. False when the
// other end has closed (or the read failed); true otherwise, also when
// nothing came.
inline bool ReadAvailable(int fd, std::string& seen, int wait_ms) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return true;
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
    return n > 0;
}

}  // namespace test_support
