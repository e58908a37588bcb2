#include "pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace terminal_test {
namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Drain(PtyChild& child, int wait_ms) {
    pollfd fds[2] = {{child.master, POLLIN, 0}, {child.ctty_master, POLLIN, 0}};
    if (poll(fds, child.ctty_master >= 0 ? 2 : 1, wait_ms) <= 0) return;
    char buffer[4096];
    ssize_t n = read(child.master, buffer, sizeof buffer);
    if (n > 0) child.output.append(buffer, static_cast<std::size_t>(n));
    if (child.ctty_master >= 0 && read(child.ctty_master, buffer, sizeof buffer) < 0) {
        // only drained
    }
}

// A descriptor moved above the standard streams: a test run without a
// standard input must not have its pseudo-terminal land on descriptor 0,
// where the child's own redirection would close it again.
int AboveStdio(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD, 3);
    close(fd);
    return moved;
}

// Every child not yet waited for, with the door beneath it under job
// control. A test that stops at a failed assertion never reaches its Close,
// so its child (and the door, which would otherwise idle on forever) is
// ended when the test program exits.
struct Started {
    pid_t pid;
    pid_t door_pid;
};

std::vector<Started>& Unreaped() {
    static std::vector<Started> children;
    return children;
}

// Kills a child still running, the door beneath it first. The door's pid is
// only signalled while its parent is unreaped: until then the parent waits
// for it, so the number cannot belong to another process yet.
void EndChild(const Started& c) {
    if (c.pid <= 0 || waitpid(c.pid, nullptr, WNOHANG) != 0) return;
    if (c.door_pid > 0 && c.door_pid != c.pid) kill(c.door_pid, SIGKILL);
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
}

void EndLeftovers() {
    for (const Started& c : Unreaped()) EndChild(c);
}

void Track(pid_t pid, pid_t door_pid) {
    static bool registered = false;
    if (!registered) {
        registered = true;
        Unreaped();   // built before the exit handler is registered, so it outlives it
        std::atexit(EndLeftovers);
    }
    if (pid > 0) Unreaped().push_back({pid, door_pid});
}

void Forget(pid_t pid) {
    std::vector<Started>& children = Unreaped();
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i].pid == pid) children.erase(children.begin() + static_cast<std::ptrdiff_t>(i--));
}

}  // namespace

PtyChild StartChild(const std::string& mode, const std::map<std::string, std::string>& env, bool named_console,
                    bool job_control) {
    PtyChild child;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&child.master, &child.slave, nullptr, nullptr, &size) != 0) return child;
    child.master = AboveStdio(child.master);
    child.slave = AboveStdio(child.slave);
    tcgetattr(child.slave, &child.initial);
    int ctty_slave = child.slave;
    if (named_console) {
        if (openpty(&child.ctty_master, &ctty_slave, nullptr, nullptr, &size) != 0) return child;
        child.ctty_master = AboveStdio(child.ctty_master);
        ctty_slave = AboveStdio(ctty_slave);
        fcntl(child.ctty_master, F_SETFL, O_NONBLOCK);
    }
    std::string console_path = ttyname(child.slave);
    int report[2] = {-1, -1};
    if (job_control && (pipe(report) != 0 || (report[0] = AboveStdio(report[0])) < 0 ||
                        (report[1] = AboveStdio(report[1])) < 0))
        return child;
    child.pid = fork();
    if (child.pid == 0) {
        setsid();
        ioctl(ctty_slave, TIOCSCTTY, 0);
        dup2(ctty_slave, 0);
        dup2(ctty_slave, 1);
        dup2(ctty_slave, 2);
        close(child.master);
        close(child.slave);
        if (named_console) {
            close(child.ctty_master);
            close(ctty_slave);
        }
        setenv("TERM", "xterm-256color", 1);
        unsetenv("HALVEX_CONSOLE");
        if (named_console) setenv("HALVEX_CONSOLE", console_path.c_str(), 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (job_control) {
            signal(SIGTTOU, SIG_IGN);
            pid_t door = fork();
            if (door == 0) {
                setpgid(0, 0);
                tcsetpgrp(0, getpid());
                signal(SIGTTOU, SIG_DFL);
                close(report[0]);
                close(report[1]);
                execl(HALVEX_TERMINAL_CHILD_BIN, "halvex-terminal-child", mode.c_str(), nullptr);
                _exit(120);
            }
            setpgid(door, door);
            if (write(report[1], &door, sizeof door) < 0) _exit(121);
            close(report[0]);
            close(report[1]);
            int status = 0;
            while (waitpid(door, &status, 0) < 0) {
                if (errno != EINTR) _exit(122);
            }
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        execl(HALVEX_TERMINAL_CHILD_BIN, "halvex-terminal-child", mode.c_str(), nullptr);
        _exit(120);
    }
    if (named_console) close(ctty_slave);
    child.door_pid = child.pid;
    if (job_control) {
        close(report[1]);
        // The session leader writes the door's pid at once; should it die
        // first, the pipe's end is seen instead.
        pollfd ready{report[0], POLLIN, 0};
        if (child.pid <= 0 || poll(&ready, 1, 20'000) != 1 ||
            read(report[0], &child.door_pid, sizeof child.door_pid) != sizeof child.door_pid)
            child.door_pid = -1;
        close(report[0]);
    }
    Track(child.pid, child.door_pid);
    fcntl(child.master, F_SETFL, O_NONBLOCK);
    return child;
}

bool WaitForOutput(PtyChild& child, const std::string& needle, int timeout_ms) {
    int64_t deadline = NowMs() + timeout_ms;
    while (child.output.find(needle) == std::string::npos) {
        if (NowMs() >= deadline) return false;
        Drain(child, 20);
    }
    return true;
}

void Type(PtyChild& child, const std::string& bytes) {
    if (write(child.master, bytes.data(), bytes.size()) < 0) return;
}

int WaitForEnd(PtyChild& child, int timeout_ms, bool read_output) {
    int64_t deadline = NowMs() + timeout_ms;
    int status = 0;
    for (;;) {
        if (read_output)
            Drain(child, 10);
        else
            usleep(10'000);
        pid_t r = waitpid(child.pid, &status, WNOHANG);
        if (r == child.pid) break;
        if (NowMs() >= deadline) {
            EndChild({child.pid, child.door_pid});
            Forget(child.pid);
            return -1;
        }
    }
    Forget(child.pid);
    Drain(child, 0);
    Drain(child, 0);
    return status;
}

void Close(PtyChild& child) {
    // A child still running (the test ended early) is ended with it.
    EndChild({child.pid, child.door_pid});
    Forget(child.pid);
    if (child.master >= 0) close(child.master);
    if (child.slave >= 0) close(child.slave);
    if (child.ctty_master >= 0) close(child.ctty_master);
    child.master = child.slave = child.ctty_master = -1;
}

}  // namespace terminal_test
