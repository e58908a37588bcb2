// The one way tests start the door (or one of its tools, or the terminal
// helper) as a real process, the way a board or a login shell starts it:
// the words, the working directory, the environment on top of a clean one,
// the standard streams, descriptors handed over at the numbers the door is
// told, and optionally a controlling terminal with job control. For a tmux
// pane the same launch becomes a shell command instead (ShellCommand).
//
// Everything the child needs is made before the fork, so that the child of
// a test program with threads only rearranges descriptors and execs.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "scratch_dir.h"
#include "text.h"
#include "wait.h"

namespace test_support {

// An environment value that removes the variable.
inline const std::string kUnset = "<unset>";

struct DoorLaunch {
    std::string program = HALVEX_VIEWER_BIN;
    std::vector<std::string> args;  // after the program name
    std::string cwd;                // empty: the test's own
    // On top of the test's own environment without any HALVEX_* setting,
    // with no console, no sound and TERM=xterm unless given here.
    std::map<std::string, std::string> env;
    int stdin_fd = -1;                        // -1: /dev/null
    int stdout_fd = -1;                       // -1: /dev/null
    std::vector<std::pair<int, int>> handed;  // {descriptor here, number in the door}
    bool controlling_tty = false;             // standard input becomes the controlling terminal
    // As a login shell starts a program: under a session leader that waits
    // for it, in a process group of its own in the terminal's foreground
    // (needs controlling_tty), so stop signals really stop it. The leader
    // lives on after the door's end, keeping the terminal's session, until
    // the process object goes.
    bool job_control = false;
    // The door runs without root's power to read and search any file, as
    // an ordinary user's door would, so a file without read permission is
    // unreadable for it even when the tests run as root.
    bool without_root_file_access = false;
};

// What a launch sets in its program's environment, over the defaults.
inline std::map<std::string, std::string> LaunchSettings(const DoorLaunch& launch) {
    std::map<std::string, std::string> env = {{"HALVEX_CONSOLE", "none"}, {"HALVEX_SOUND", "none"}, {"TERM", "xterm"}};
    for (const auto& [name, value] : launch.env) env[name] = value;
    // The test's own HALVEX_* settings never reach the door.
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('='));
        if (name.rfind("HALVEX_", 0) == 0) env.emplace(name, kUnset);
    }
    return env;
}

// The environment that a launch gives its program, as NAME=VALUE strings.
inline std::vector<std::string> LaunchEnvironment(const DoorLaunch& launch) {
    const std::map<std::string, std::string> env = LaunchSettings(launch);
    std::vector<std::string> strings;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        if (env.count(var.substr(0, var.find('='))) == 0) strings.push_back(var);
    }
    for (const auto& [name, value] : env)
        if (value != kUnset) strings.push_back(name + "=" + value);
    return strings;
}

// The launch as a command line for a shell (a tmux pane) that has the
// test's environment: its standard error into the file, and its exit code
// written to exit_path once it ends (renamed into place, so it is never read
// half written). Descriptors and job control are the pane's own.
inline std::string ShellCommand(const DoorLaunch& launch, const std::string& stderr_path,
                                const std::string& exit_path) {
    std::string command;
    if (!launch.cwd.empty()) command += "cd " + ShellQuoted(launch.cwd) + " && ";
    // env takes its -u options before the settings.
    std::string unset, set;
    for (const auto& [name, value] : LaunchSettings(launch)) {
        if (value == kUnset)
            unset += " -u " + name;
        else
            (set += ' ') += ShellQuoted(name + "=" + value);
    }
    command += "env" + unset + set;
    (command += ' ') += ShellQuoted(launch.program);
    for (const std::string& word : launch.args) (command += ' ') += ShellQuoted(word);
    (command += " 2>") += ShellQuoted(stderr_path);
    command += "; echo $? >" + ShellQuoted(exit_path + ".tmp") + "; mv " + ShellQuoted(exit_path + ".tmp") + " " +
               ShellQuoted(exit_path);
    return command;
}

class DoorProcess {
public:
    // The door's standard error goes into the file (none: /dev/null; a
    // terminal's path for a program whose standard error is its terminal,
    // whose Stderr() is then never asked for).
    explicit DoorProcess(const DoorLaunch& launch, const std::string& stderr_path = "") : stderr_path_(stderr_path) {
        std::vector<std::string> env_strings = LaunchEnvironment(launch);
        std::vector<char*> envp;
        for (std::string& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string program = launch.program;
        std::vector<std::string> words = launch.args;
        std::vector<char*> argv = {program.data()};
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        const int err_fd = stderr_path.empty()
                               ? null_fd
                               : open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
        // Handed-over descriptors first go well out of the way, so that no
        // target number is overwritten before it is copied.
        std::vector<std::pair<int, int>> staged;
        for (const auto& [here, there] : launch.handed) staged.push_back({fcntl(here, F_DUPFD_CLOEXEC, 200), there});
        const int in_fd = launch.stdin_fd >= 0 ? launch.stdin_fd : null_fd;
        const int out_fd = launch.stdout_fd >= 0 ? launch.stdout_fd : null_fd;
        int report[2] = {-1, -1};
        if (launch.job_control && pipe2(report, O_CLOEXEC) != 0) return;
        // Above everything that the child rearranges.
        if (report[0] >= 0) {
            report_ = fcntl(report[0], F_DUPFD_CLOEXEC, 300);
            close(report[0]);
            const int write_end = fcntl(report[1], F_DUPFD_CLOEXEC, 300);
            close(report[1]);
            report[1] = write_end;
        }
        const std::string cwd = launch.cwd;
        const bool job_control = launch.job_control;
        const bool ctty = launch.controlling_tty || job_control;
        const bool drop_file_access = launch.without_root_file_access && geteuid() == 0;

        leader_ = fork();
        if (leader_ == 0) {
            setsid();
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            dup2(in_fd, 0);
            dup2(out_fd, 1);
            dup2(err_fd, 2);
            // Nothing else of the test's reaches the door, except what is
            // handed over (dup2 clears close-on-exec on its copy).
            for (int fd = 3; fd < kDescriptorsLookedAt; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
            for (const auto& [from, to] : staged) dup2(from, to);
            if (ctty) ioctl(0, TIOCSCTTY, 0);
            if (drop_file_access && (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                                     prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
                _exit(kCannotDropFileAccess);
            signal(SIGPIPE, SIG_DFL);
            if (!job_control) {
                execve(argv[0], argv.data(), envp.data());
                _exit(127);
            }
            signal(SIGTTOU, SIG_IGN);
            const pid_t door = fork();
            if (door == 0) {
                setpgid(0, 0);
                tcsetpgrp(0, getpid());
                signal(SIGTTOU, SIG_DFL);
                execve(argv[0], argv.data(), envp.data());
                _exit(127);
            }
            setpgid(door, door);
            int status = 0;
            if (write(report[1], &door, sizeof door) != sizeof door) _exit(1);
            while (waitpid(door, &status, 0) < 0) {
            }
            if (write(report[1], &status, sizeof status) != sizeof status) _exit(1);
            for (;;) pause();
        }
        for (const auto& s : staged) close(s.first);
        if (err_fd != null_fd) close(err_fd);
        close(null_fd);
        if (report[1] >= 0) close(report[1]);
        door_ = leader_;
        if (job_control) {
            // The leader writes the door's pid at once; should it die first,
            // the pipe's end is seen instead.
            pollfd ready{report_, POLLIN, 0};
            if (leader_ <= 0 || poll(&ready, 1, 20'000) != 1 || read(report_, &door_, sizeof door_) != sizeof door_)
                door_ = -1;
        }
    }
    ~DoorProcess() {
        if (status_ < 0) Check();
        if (door_ > 0 && status_ < 0 && door_ != leader_) kill(door_, SIGKILL);
        if (leader_ > 0 && (status_ < 0 || door_ != leader_)) {
            kill(leader_, SIGKILL);
            waitpid(leader_, nullptr, 0);
        }
        if (report_ >= 0) close(report_);
    }
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    // The exit code of a launch whose child could not drop root's file access.
    static constexpr int kCannotDropFileAccess = 125;
    // Descriptors from 3 up to this one are kept from the door.
    static constexpr int kDescriptorsLookedAt = 1024;

    bool Started() const { return door_ > 0; }
    // The door itself (with job control, the leader's child).
    pid_t pid() const { return door_; }
    void Signal(int signal_number) const {
        if (door_ > 0 && status_ < 0) kill(door_, signal_number);
    }

    // Waits for the door's end, calling `meanwhile` between the checks (it
    // does the waiting, say by draining the door's output so that the door
    // never blocks writing; without it the wait sleeps 2 ms). The wait
    // status, or -1 when the deadline passes first (the door runs on).
    int WaitStatus(int timeout_ms = 20000, const std::function<void()>& meanwhile = {}) {
        const uint64_t deadline = NowMs() + static_cast<uint64_t>(timeout_ms);
        while (status_ < 0 && Check()) {
            if (NowMs() >= deadline) return -1;
            if (meanwhile)
                meanwhile();
            else
                usleep(2'000);
        }
        return status_;
    }
    // The same as an exit code: 128 + n for a signal n, -1 at the deadline.
    int Wait(int timeout_ms = 20000, const std::function<void()>& meanwhile = {}) {
        const int status = WaitStatus(timeout_ms, meanwhile);
        return status < 0 ? -1 : ExitCodeOf(status);
    }
    bool Running() { return status_ < 0 && Check() && status_ < 0; }

    std::string Stderr() const { return stderr_path_.empty() ? std::string() : ReadFile(stderr_path_); }

private:
    // Takes in the door's end if it has come; false when it cannot be
    // waited for at all.
    bool Check() {
        if (door_ <= 0) return false;
        if (door_ == leader_) {
            int status = 0;
            const pid_t r = waitpid(leader_, &status, WNOHANG);
            if (r == leader_) status_ = status;
            return r >= 0;
        }
        pollfd p{report_, POLLIN, 0};
        if (poll(&p, 1, 0) == 1) {
            int status = 0;
            if (read(report_, &status, sizeof status) != sizeof status) return false;
            status_ = status;
        }
        return true;
    }

    std::string stderr_path_;
    pid_t leader_ = -1;
    pid_t door_ = -1;
    int report_ = -1;
    int status_ = -1;
};

}  // namespace test_support
