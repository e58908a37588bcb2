// Running a program for the door (DOS load and execute): the sysop's shell.
//
// With a console the program gets the sysop's terminal: the door gives the
// terminal back first (cooked mode, cursor shown, colours reset, alternate
// screen left), the program runs as the terminal's foreground process group
// so its job control and Ctrl-C work without reaching the door, and the door
// ignores the terminal's signals until the program ends; then the door takes
// the terminal again and draws it afresh. Its standard input, output and
// error are the sysop's terminal, never the caller's line: every descriptor
// above 2 is closed in the child, an inherited fd: line and a stdio line's
// descriptors included.
//
// With no console the program runs with /dev/null as its standard input,
// output and error, in the door's own process group, so a script still runs
// (and a BBS ending the door's group ends it too).
//
// The program starts in the host directory of the door's DOS current
// directory, with the command tail's blank-separated words as its
// arguments (none for the shell's empty command line). While it runs the
// door waits in the machine's own wait (detail::WaitInHost): what the door
// wrote before it has gone out, the caller's bytes reach the receive ring
// and telnet answers go out as in any other wait, but no end is acted on
// there. A caller who hangs up on a `hangup` line does not end the program:
// the door ends once it returns. A signal that ends the door (SIGTERM,
// SIGHUP) ends the program with SIGHUP, then the door. Should the door crash
// meanwhile, its crash restore does the same for the program's group and
// hands the terminal's foreground back to the door's group, so the board (or
// the sysop's login shell) that started the door gets its terminal back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <sstream>

#include "platform/host/host.h"
#include "platform/host/signals.h"
#include "platform/host/terminal.h"
#include "platform/machine.h"

namespace pc::host {
namespace {

// The longest the door sleeps without looking at the program (its SIGCHLD
// cuts the sleep short; this covers one that came just before the sleep).
constexpr uint64_t kWaitSliceNs = 20'000'000;
// Before SIGKILL follows SIGHUP: short, since the door must be gone within
// a second of the signal that ends it.
constexpr uint64_t kHangupGraceNs = 300'000'000;
constexpr long kReapPollNs = 10'000'000;

uint16_t DosErrorOfErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR: return dos::kAccessDenied;
    case ENOMEM:
    case E2BIG: return 8;                // insufficient memory
    case ENOEXEC: return 11;             // invalid format
    default: return dos::kFileNotFound;  // ENOENT, ENOTDIR, ELOOP, ...
    }
}

void Sleep(long ns) {
    timespec ts{0, ns};
    ppoll(nullptr, 0, &ts, nullptr);  // SIGCHLD cuts it short
}

// The running program as the crash restore needs it: the process (or
// group) to hang up, and the terminal whose foreground it has (-1 when the
// door's group never gave it away).
std::atomic<pid_t> crash_child{0};
std::atomic<bool> crash_child_group{false};
std::atomic<int> crash_foreground_fd{-1};

// Async-signal-safe: kill, getpgrp and tcsetpgrp only. SIGTTOU stays
// ignored, so the door may take the foreground from the background.
void EndChildOnCrash() {
    pid_t pid = crash_child.load();
    if (pid <= 0) return;
    pid_t target = crash_child_group.load() ? -pid : pid;
    kill(target, SIGHUP);
    kill(target, SIGCONT);
    int fd = crash_foreground_fd.load();
    if (fd >= 0) tcsetpgrp(fd, getpgrp());
}

void NoteChildForCrash(pid_t pid, bool own_group, int foreground_fd) {
    static bool registered = false;
    if (!registered) {
        registered = true;
        AddCrashRestore(EndChildOnCrash);
    }
    crash_foreground_fd.store(foreground_fd);
    crash_child_group.store(own_group);
    crash_child.store(pid);
}

void EndChild(pid_t pid, bool own_group) {
    pid_t target = own_group ? -pid : pid;
    kill(target, SIGHUP);
    kill(target, SIGCONT);
    uint64_t give_up = MonotonicNs() + kHangupGraceNs;
    int status = 0;
    while (MonotonicNs() < give_up) {
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        Sleep(kReapPollNs);
    }
    kill(target, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

uint16_t RunHostProgram(const std::string& program, const std::string& command_tail, Terminal* terminal) {
    if (program.empty()) return dos::kFileNotFound;

    // Everything the child needs is made before fork: after it, the child
    // only makes async-signal-safe calls.
    std::vector<std::string> words{program};
    std::istringstream tail(command_tail);
    for (std::string word; tail >> word;) words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string directory = detail::HostCurrentDirectory();

    int report[2];  // the child's exec error, if exec fails
    if (pipe2(report, O_CLOEXEC) != 0) return 8;
    int io_fd = terminal ? terminal->fd() : open("/dev/null", O_RDWR | O_CLOEXEC);
    if (io_fd < 0) {
        close(report[0]);
        close(report[1]);
        return dos::kAccessDenied;
    }
    const bool own_group = terminal != nullptr;
    // A console named by path need not be the door's controlling terminal;
    // the program then gets it as the controlling terminal of a session of
    // its own, so its job control and Ctrl-C still work.
    const bool own_session = own_group && tcgetsid(io_fd) != getsid(0);

    if (terminal) terminal->Suspend();
    IgnoreTerminalSignals(true);
    pid_t pid = fork();
    if (pid == 0) {
        if (own_session) {
            setsid();
            ioctl(io_fd, TIOCSCTTY, 0);
        } else if (own_group) {
            setpgid(0, 0);
            tcsetpgrp(io_fd, getpid());  // SIGTTOU is still ignored here
        }
        for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(io_fd, 0);
        dup2(io_fd, 1);
        dup2(io_fd, 2);
        if (report[1] > 3) close_range(3, static_cast<unsigned>(report[1] - 1), 0);
        close_range(static_cast<unsigned>(report[1] + 1), ~0u, 0);
        if (chdir(directory.c_str()) != 0) {
            // The directory is gone: the program starts where the door is.
        }
        execvp(argv[0], argv.data());
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }

    uint16_t result = 0;
    close(report[1]);
    if (pid < 0) {
        result = 8;
    } else {
        NoteChildForCrash(pid, own_group, own_group && !own_session ? io_fd : -1);
        if (own_group && !own_session) {
            setpgid(pid, pid);
            tcsetpgrp(io_fd, pid);
        }
        int exec_error = 0;
        ssize_t n;
        while ((n = read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
        }
        int status = 0;
        if (n == static_cast<ssize_t>(sizeof exec_error)) {
            result = DosErrorOfErrno(exec_error);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        } else {
            for (;;) {
                pid_t r = waitpid(pid, &status, WNOHANG | WUNTRACED);
                if (r == pid) {
                    if (!WIFSTOPPED(status)) break;
                    // Stopped (Ctrl-Z with no shell of its own to resume it):
                    // there is nobody but the door to continue it.
                    if (own_group && !own_session) tcsetpgrp(io_fd, pid);
                    kill(own_group ? -pid : pid, SIGCONT);
                    continue;
                }
                if (r < 0 && errno != EINTR) break;
                if (detail::HaltPending()) {
                    EndChild(pid, own_group);
                    break;
                }
                detail::WaitInHost(MonotonicNs() + kWaitSliceNs, detail::WaitKind::kAway);
            }
        }
    }
    close(report[0]);
    NoteChildForCrash(0, false, -1);
    if (own_group && !own_session) tcsetpgrp(io_fd, getpgrp());
    IgnoreTerminalSignals(false);
    if (terminal)
        terminal->Resume();
    else
        close(io_fd);
    return result;
}

}  // namespace pc::host
