// The real halvex-viewer started as a board starts it: a command line, the
// environment on top of a clean one, standard error into a file, and either
// no console or a pseudo-terminal as the sysop's terminal; optionally a
// connected socket handed over as descriptor 3 (the caller's line).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/wait.h"

namespace e2e_setup {

using test_support::NowMs;

struct Launch {
    std::vector<std::string> words;             // after the program name
    std::map<std::string, std::string> env;     // HALVEX_CONSOLE=none and HALVEX_SOUND=none unless given
    std::string cwd;
    bool caller_socket = false;                 // a socket pair; the door's end is descriptor 3
    bool pty_console = false;                   // the sysop's terminal is a pseudo-terminal
};

class DoorRun {
public:
    explicit DoorRun(const Launch& launch) {
        char pattern[] = "/tmp/halvex-e2e-setup-err-XXXXXX";
        int err_fd = mkstemp(pattern);
        err_path_ = pattern;
        int sockets[2] = {-1, -1};
        if (launch.caller_socket && socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) return;
        int slave = -1;
        if (launch.pty_console) {
            winsize ws{};
            ws.ws_row = 25;
            ws.ws_col = 80;
            if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) return;
            tcgetattr(slave, &pty_at_start_);
            slave_path_ = ttyname(slave);
        }
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
            int null_fd = open("/dev/null", O_RDWR);
            if (slave >= 0) {
                ioctl(slave, TIOCSCTTY, 0);
                dup2(slave, 0);
                dup2(slave, 1);
            } else {
                dup2(null_fd, 0);
                dup2(null_fd, 1);
            }
            dup2(err_fd, 2);
            if (sockets[0] >= 0) dup2(sockets[0], 3);
            for (int fd = sockets[0] >= 0 ? 4 : 3; fd < 1024; ++fd) close(fd);
            std::vector<std::string> ours;
            for (char** e = environ; *e; ++e) {
                std::string var = *e;
                if (var.rfind("HALVEX_", 0) == 0) ours.push_back(var.substr(0, var.find('=')));
            }
            for (const std::string& name : ours) unsetenv(name.c_str());
            setenv("HALVEX_CONSOLE", slave >= 0 ? "auto" : "none", 1);
            setenv("HALVEX_SOUND", "none", 1);
            for (const auto& [k, v] : launch.env) setenv(k.c_str(), v.c_str(), 1);
            std::vector<std::string> words = launch.words;
            std::string bin = HALVEX_VIEWER_BIN;
            std::vector<char*> argv = {bin.data()};
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(bin.c_str(), argv.data());
            _exit(127);
        }
        close(err_fd);
        if (slave >= 0) close(slave);
        if (sockets[0] >= 0) close(sockets[0]);
        caller_ = sockets[1];
        if (caller_ >= 0) fcntl(caller_, F_SETFL, O_NONBLOCK);
        if (master_ >= 0) fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~DoorRun() {
        if (exit_code_ < 0) test_support::KillAndReap(pid_);
        if (caller_ >= 0) close(caller_);
        if (master_ >= 0) close(master_);
        unlink(err_path_.c_str());
    }
    DoorRun(const DoorRun&) = delete;
    DoorRun& operator=(const DoorRun&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Reads the caller's line (or the pseudo-terminal) until the text has
    // come or the deadline passes (generous: it only runs out when the text
    // never comes, and a loaded machine may take seconds to start the door).
    bool CallerSees(const std::string& text, uint64_t timeout_ms = 20000) { return Await(caller_, caller_seen_, text, timeout_ms); }
    bool TerminalSees(const std::string& text, uint64_t timeout_ms = 20000) { return Await(master_, terminal_seen_, text, timeout_ms); }
    const std::string& CallerBytes() const { return caller_seen_; }
    const std::string& TerminalBytes() const { return terminal_seen_; }

    // Waits for the end; the exit code, 128 + n for a signal n, -1 at the deadline.
    int Wait(uint64_t timeout_ms = 20000) {
        if (exit_code_ < 0) {
            // Keep the pseudo-terminal drained so the door never blocks writing to it.
            exit_code_ = test_support::WaitForExit(pid_, timeout_ms, [this] {
                if (master_ < 0 || !Drain(master_, terminal_seen_, 10)) usleep(10'000);
            });
            if (exit_code_ < 0) return -1;
        }
        Drain(master_, terminal_seen_, 0);
        return exit_code_;
    }

    std::string Stderr() const {
        std::ifstream in(err_path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The pseudo-terminal's settings now, against those at the start.
    bool TerminalRestored() const {
        if (slave_path_.empty()) return false;
        int fd = open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0) return false;
        termios now{};
        bool ok = tcgetattr(fd, &now) == 0;
        close(fd);
        return ok && now.c_lflag == pty_at_start_.c_lflag && now.c_iflag == pty_at_start_.c_iflag &&
               now.c_oflag == pty_at_start_.c_oflag && now.c_cflag == pty_at_start_.c_cflag;
    }

private:
    static bool Drain(int fd, std::string& seen, int wait_ms) { return test_support::ReadAvailable(fd, seen, wait_ms); }
    static bool Await(int fd, std::string& seen, const std::string& text, uint64_t timeout_ms) {
        uint64_t deadline = NowMs() + timeout_ms;
        while (seen.find(text) == std::string::npos) {
            uint64_t now = NowMs();
            if (now >= deadline) return false;
            if (!Drain(fd, seen, static_cast<int>(std::min<uint64_t>(deadline - now, 50)))) {
                if (seen.find(text) != std::string::npos) break;
                return false;  // the other end closed
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int exit_code_ = -1;
    int caller_ = -1;
    int master_ = -1;
    std::string slave_path_;
    termios pty_at_start_{};
    std::string err_path_;
    std::string caller_seen_, terminal_seen_;
};

// CP437 text as the door shows it on the sysop's terminal and in its log:
// UTF-8, with "■" (FEh) as U+25A0.
inline std::string Utf8(const std::string& cp437) {
    std::string out;
    for (char c : cp437) {
        if (static_cast<uint8_t>(c) == 0xFE)
            out += "\xE2\x96\xA0";
        else
            out += c;
    }
    return out;
}

}  // namespace e2e_setup
