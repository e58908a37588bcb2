// The real halvex-viewer started as a board starts it: a command line, the
// environment on top of a clean one, standard error into a file, and either
// no console or a pseudo-terminal as the sysop's terminal; optionally a
// connected socket handed over as descriptor 3 (the caller's line).
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/door_launch.h"
#include "support/line_end.h"
#include "support/pty.h"
#include "support/scratch_dir.h"

namespace e2e_setup {

struct Launch {
    std::vector<std::string> words;          // after the program name
    std::map<std::string, std::string> env;  // HALVEX_CONSOLE=none and HALVEX_SOUND=none unless given
    std::string cwd;
    bool caller_socket = false;             // a socket pair; the door's end is descriptor 3
    bool pty_console = false;               // the sysop's terminal is a pseudo-terminal
    bool without_root_file_access = false;  // see test_support::DoorLaunch
};

class DoorRun {
public:
    explicit DoorRun(const Launch& launch) {
        test_support::DoorLaunch door;
        door.args = launch.words;
        door.cwd = launch.cwd;
        door.without_root_file_access = launch.without_root_file_access;
        if (launch.pty_console) {
            pty_ = std::make_unique<test_support::Pty>();
            door.stdin_fd = door.stdout_fd = pty_->slave;
            door.controlling_tty = true;
            door.env["HALVEX_CONSOLE"] = "auto";
        }
        int sockets[2] = {-1, -1};
        if (launch.caller_socket && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) == 0)
            door.handed = {{sockets[0], 3}};
        for (const auto& [name, value] : launch.env) door.env[name] = value;
        process_ = std::make_unique<test_support::DoorProcess>(door, scratch_.Path("stderr"));
        if (sockets[0] >= 0) close(sockets[0]);
        caller_ = std::make_unique<test_support::LineEnd>(sockets[1]);
        terminal_ = std::make_unique<test_support::LineEnd>(pty_ ? pty_->TakeMaster() : -1);
    }
    DoorRun(const DoorRun&) = delete;
    DoorRun& operator=(const DoorRun&) = delete;

    bool Started() const { return process_->Started(); }
    pid_t pid() const { return process_->pid(); }

    // Waits until the caller's line (or the pseudo-terminal) has shown the
    // text; false at the deadline or when the line closed without it.
    bool CallerSees(const std::string& text, int timeout_ms = 20000) { return caller_->Sees(text, timeout_ms); }
    bool TerminalSees(const std::string& text, int timeout_ms = 20000) { return terminal_->Sees(text, timeout_ms); }
    std::string CallerBytes() { return caller_->Bytes(); }
    std::string TerminalBytes() { return terminal_->Bytes(); }

    // Waits for the end; the exit code, 128 + n for a signal n, -1 at the deadline.
    int Wait(int timeout_ms = 20000) { return process_->Wait(timeout_ms); }
    std::string Stderr() const { return process_->Stderr(); }

    // The pseudo-terminal's settings now are those at the start.
    bool TerminalRestored() const { return pty_ && pty_->Restored(); }

private:
    // In this order: the terminal outlives the door, which ends before the
    // line ends close.
    test_support::ScratchDir scratch_{"halvex-e2e-setup"};
    std::unique_ptr<test_support::Pty> pty_;
    std::unique_ptr<test_support::LineEnd> caller_, terminal_;
    std::unique_ptr<test_support::DoorProcess> process_;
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
