// The real halvex-viewer on a pseudo-terminal that is the sysop's terminal,
// started as a login shell starts a program: a session leader that waits for
// it, the door in a process group of its own in the terminal's foreground.
// The caller is on a loopback TCP connection that the door dials
// (HALVEX_COM1=tcp:...,raw). The test reads the terminal when it likes (or
// slowly, or not at all), types the sysop's keys on it, and plays the
// caller. The gallery is a scratch copy of the example gallery that a test
// may rewrite before it starts the door.
#pragma once

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "support/door_launch.h"
#include "support/door_sys.h"
#include "support/pty.h"
#include "support/scratch_dir.h"
#include "support/tcp_caller.h"
#include "support/wait.h"

namespace e2e_host {

using test_support::NowMs;
using test_support::WaitFor;

class PtyDoor {
public:
    PtyDoor() { gallery_.CopyIn(std::string(HALVEX_SOURCE_DIR) + "/examples/gallery"); }
    PtyDoor(const PtyDoor&) = delete;
    PtyDoor& operator=(const PtyDoor&) = delete;

    const std::string& Dir() const { return gallery_.root(); }
    void Write(const std::string& name, const std::string& bytes) const { gallery_.Write(name, bytes); }
    test_support::TcpCaller& caller() { return caller_; }

    // Starts the door with the environment on top of a clean one:
    // TERM=xterm-256color, the caller's line, Num Lock off, no sound, no
    // COMSPEC, the console found as the controlling terminal.
    bool Start(const std::map<std::string, std::string>& env = {}) {
        test_support::WriteDoorSys(gallery_.Path("DOOR.SYS"), {});
        if (!terminal_.Opened()) return false;
        test_support::DoorLaunch launch;
        launch.cwd = Dir();
        launch.args = {"door.cfg"};
        launch.stdin_fd = launch.stdout_fd = terminal_.slave;
        launch.job_control = true;
        launch.env = {{"TERM", "xterm-256color"},
                      {"HALVEX_COM1", "tcp:127.0.0.1:" + std::to_string(caller_.port()) + ",raw"},
                      {"HALVEX_NUMLOCK", "off"},
                      {"HALVEX_CONSOLE", test_support::kUnset},
                      {"COMSPEC", test_support::kUnset}};
        for (const auto& [name, value] : env) launch.env[name] = value;
        process_ = std::make_unique<test_support::DoorProcess>(launch, gallery_.Path("stderr"));
        fcntl(terminal_.master, F_SETFL, O_NONBLOCK);
        return process_->Started();
    }

    pid_t door_pid() const { return process_ ? process_->pid() : -1; }
    int master() const { return terminal_.master; }
    const termios& initial() const { return terminal_.at_start; }
    // Everything read from the terminal so far.
    const std::string& output() const { return output_; }

    // Reads what the terminal holds, at most max_bytes; false once it has
    // nothing to give.
    bool Read(std::size_t max_bytes = 65536) {
        char buffer[65536];
        ssize_t n = read(terminal_.master, buffer, std::min(max_bytes, sizeof buffer));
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
        ioctl(terminal_.master, FIONREAD, &n);
        return n;
    }

    // The sysop's keys, as the terminal sends them.
    void Type(const std::string& bytes) {
        if (write(terminal_.master, bytes.data(), bytes.size()) < 0) return;
    }

    // Waits for the door's end, calling `meanwhile` (by default: reading the
    // terminal) between checks; the wait status, or -1 at the deadline.
    template <typename Meanwhile>
    int WaitForEnd(int timeout_ms, Meanwhile meanwhile) {
        if (!process_) return -1;
        return process_->WaitStatus(timeout_ms, [&] {
            usleep(10'000);
            meanwhile();
        });
    }
    int WaitForEnd(int timeout_ms = 20000) {
        return WaitForEnd(timeout_ms, [&] { ReadAll(); });
    }

    std::string Stderr() const { return gallery_.Read("stderr"); }

private:
    // In this order: the caller listens before the door starts, and the
    // door (with its session) ends before the terminal closes.
    test_support::TcpCaller caller_;
    test_support::ScratchDir gallery_{"halvex-e2e-host"};
    test_support::Pty terminal_;
    std::unique_ptr<test_support::DoorProcess> process_;
    std::string output_;
};

}  // namespace e2e_host
