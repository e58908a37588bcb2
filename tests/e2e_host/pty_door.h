// The real halvex-viewer on a pseudo-terminal that is the sysop's terminal,
// started as a login shell starts a program: a session leader that waits for
// it, the door in a process group of its own in the terminal's foreground.
// The caller is on a loopback TCP connection that the door dials
// (HALVEX_COM1=tcp:...,raw). The test reads the terminal when it likes (or
// slowly, or not at all), types the sysop's keys on it, and plays the
// caller. The gallery is a scratch copy of the example gallery that a test
// may rewrite before it starts the door.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>

#include "support/door_sys.h"
#include "support/gallery_door.h"
#include "support/tcp_caller.h"
#include "support/wait.h"

namespace e2e_host {

using test_support::NowMs;
using test_support::WaitFor;

class PtyDoor {
public:
    PtyDoor() = default;
    ~PtyDoor() {
        if (door_ > 0 && status_ < 0) kill(door_, SIGKILL);
        if (leader_ > 0) {
            kill(leader_, SIGKILL);
            waitpid(leader_, nullptr, 0);
        }
        for (int fd : {master_, slave_, status_pipe_}) {
            if (fd >= 0) close(fd);
        }
    }
    PtyDoor(const PtyDoor&) = delete;
    PtyDoor& operator=(const PtyDoor&) = delete;

    const std::string& Dir() const { return gallery_.Dir(); }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Dir() + "/" + name, std::ios::binary) << bytes;
    }
    test_support::TcpCaller& caller() { return caller_; }

    // Starts the door with the environment on top of the test's own:
    // TERM=xterm-256color, the caller's line, Num Lock off, no sound, no
    // COMSPEC, the console found as the controlling terminal.
    bool Start(const std::map<std::string, std::string>& env = {}) {
        test_support::WriteDoorSys(Dir() + "/DOOR.SYS", {});
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return false;
        master_ = AboveStdio(master_);
        slave_ = AboveStdio(slave_);
        tcgetattr(slave_, &initial_);
        int report[2];
        if (pipe(report) != 0) return false;
        report[0] = AboveStdio(report[0]);
        report[1] = AboveStdio(report[1]);
        const std::string stderr_path = Dir() + "/stderr";
        leader_ = fork();
        if (leader_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(slave_, 0);
            dup2(slave_, 1);
            dup2(err, 2);
            dup2(report[1], 3);
            close_range(4, ~0u, 0);
            signal(SIGTTOU, SIG_IGN);
            pid_t door = fork();
            if (door == 0) {
                close(3);
                setpgid(0, 0);
                tcsetpgrp(0, getpid());
                signal(SIGTTOU, SIG_DFL);
                if (chdir(Dir().c_str()) != 0) _exit(126);
                setenv("TERM", "xterm-256color", 1);
                setenv("HALVEX_COM1", ("tcp:127.0.0.1:" + std::to_string(caller_.port()) + ",raw").c_str(), 1);
                setenv("HALVEX_NUMLOCK", "off", 1);
                setenv("HALVEX_SOUND", "none", 1);
                unsetenv("HALVEX_CONSOLE");
                unsetenv("COMSPEC");
                for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
                execl(HALVEX_VIEWER_BIN, "halvex-viewer", "door.cfg", static_cast<char*>(nullptr));
                _exit(127);
            }
            setpgid(door, door);
            int status = 0;
            if (write(3, &door, sizeof door) != sizeof door) _exit(1);
            while (waitpid(door, &status, 0) < 0) {
            }
            // The door's status, then the session lives on (as a login
            // shell's would) until the test is done with the terminal.
            if (write(3, &status, sizeof status) != sizeof status) _exit(1);
            pause();
            _exit(0);
        }
        close(report[1]);
        status_pipe_ = report[0];
        fcntl(master_, F_SETFL, O_NONBLOCK);
        return leader_ > 0 && read(status_pipe_, &door_, sizeof door_) == sizeof door_;
    }

    pid_t door_pid() const { return door_; }
    int master() const { return master_; }
    const termios& initial() const { return initial_; }
    // Everything read from the terminal so far.
    const std::string& output() const { return output_; }

    // Reads what the terminal holds, at most max_bytes; false once it has
    // nothing to give.
    bool Read(std::size_t max_bytes = 65536) {
        char buffer[65536];
        ssize_t n = read(master_, buffer, std::min(max_bytes, sizeof buffer));
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    void ReadAll() {
        while (Read()) {
        }
    }
    bool WaitForOutput(const std::string& text, int timeout_ms = 20000) {
        return WaitFor(
            [&] {
                ReadAll();
                return output_.find(text) != std::string::npos;
            },
            timeout_ms);
    }
    // Bytes the door has written that the terminal has not been read for.
    int Unread() const {
        int n = 0;
        ioctl(master_, FIONREAD, &n);
        return n;
    }

    // The sysop's keys, as the terminal sends them.
    void Type(const std::string& bytes) {
        if (write(master_, bytes.data(), bytes.size()) < 0) return;
    }

    // Waits for the door's end, calling `meanwhile` (by default: reading the
    // terminal) between checks; the wait status, or -1 at the deadline.
    template <typename Meanwhile>
    int WaitForEnd(int timeout_ms, Meanwhile meanwhile) {
        const uint64_t deadline = NowMs() + static_cast<uint64_t>(timeout_ms);
        while (status_ < 0 && NowMs() < deadline) {
            pollfd p{status_pipe_, POLLIN, 0};
            if (poll(&p, 1, 10) == 1 && read(status_pipe_, &status_, sizeof status_) != sizeof status_) break;
            meanwhile();
        }
        return status_;
    }
    int WaitForEnd(int timeout_ms = 20000) {
        return WaitForEnd(timeout_ms, [&] { ReadAll(); });
    }

    std::string Stderr() const {
        std::ifstream in(Dir() + "/stderr");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    // A descriptor moved above the ones the session leader sets up (0-3),
    // so that a test run without standard streams cannot lose it there.
    static int AboveStdio(int fd) {
        if (fd < 0 || fd > 3) return fd;
        int moved = fcntl(fd, F_DUPFD, 4);
        close(fd);
        return moved;
    }

    test_support::TcpCaller caller_;
    test_support::ScratchGallery gallery_{"halvex-e2e-host"};
    termios initial_{};
    int master_ = -1, slave_ = -1, status_pipe_ = -1;
    pid_t leader_ = -1, door_ = -1;
    int status_ = -1;
    std::string output_;
};

}  // namespace e2e_host
