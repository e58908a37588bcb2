// Signals on the host.
//
// SIGTERM and SIGHUP are the BBS ending the door or the line hanging up: the
// door ends as on a lost carrier, exit code 0. SIGINT is Ctrl-Break, 255.
// Every other signal whose default would end the process without a core
// (SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT,
// the real-time signals) and the two limits' signals SIGXCPU and SIGXFSZ end
// it as SIGTERM does: a stray kill or a CPU limit must not leave the
// sysop's terminal raw and skip the exit procedures.
// Their handlers only note the request; the machine acts on it at the next
// touch point (detail::ServiceMachine), where the exit procedures can run safely.
// A door that never reaches a touch point (a pure computing loop) is ended
// by a watchdog: if the request is still pending kWatchdogSeconds later, the
// crash restores give the terminal and the lines back and the process exits
// with the requested code without its exit procedures, so that a board's
// signal ends the door within a second whatever it was doing. Exit
// procedures that hang are given kExitGraceSeconds more, then the same
// happens. The watchdog is a timer of its own (timer_create), whose SIGALRM
// says so in its si_code; a SIGALRM that anyone else sends is an end like
// the others, never the watchdog's.
//
// Crash signals (SEGV, BUS, FPE, ILL, ABRT, QUIT) run only the
// async-signal-safe crash restores, then the signal's default action ends
// the process, so the parent sees the signal as the cause.
#include "platform/host/signals.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "platform/host/host.h"
#include "platform/machine.h"

namespace pc {
namespace {

constexpr int kMaxCrashRestores = 16;
constexpr unsigned kWatchdogSeconds = 1;
constexpr unsigned kExitGraceSeconds = 9;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGSYS, SIGTRAP};
// Ends asked for from outside; SIGALRM is among them through OnAlarm.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGUSR1, SIGUSR2, SIGXCPU,
                               SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

std::atomic<host::CrashRestoreFn> crash_restores[kMaxCrashRestores];
std::atomic<int> crash_restore_count{0};
std::atomic<bool> resized{false};
std::atomic<int> watchdog_code{-1};
std::atomic<uint64_t> signalled_end_ns{0};
volatile sig_atomic_t crashing = 0;
bool installed = false;

// Room for the crash handler when the fault is a stack overflow.
alignas(16) char alternate_stack[64 * 1024];

timer_t watchdog_timer{};
bool watchdog_made = false;

// timer_settime is async-signal-safe. Without a timer (the host refused
// one) a stuck door is not ended, which is no worse than no watchdog.
void ArmWatchdog(unsigned seconds) {
    if (!watchdog_made) return;
    struct itimerspec when {};
    when.it_value.tv_sec = static_cast<time_t>(seconds);
    timer_settime(watchdog_timer, 0, &when, nullptr);
}

void OnEnd(int signal_number) {
    int code = signal_number == SIGINT ? 255 : 0;
    uint64_t none = 0;
    signalled_end_ns.compare_exchange_strong(none, host::MonotonicNs());  // clock_gettime is async-signal-safe
    detail::RequestHalt(code);
    watchdog_code.store(code);
    ArmWatchdog(kWatchdogSeconds);
}

void OnWatchdog() {
    static volatile sig_atomic_t exit_grace_given = 0;
    if (!detail::HaltPending()) {
        // The door reached a safe point and is ending; should its exit
        // procedures hang, they get the exit grace and the door is then
        // ended like a stuck one.
        if (!exit_grace_given) {
            exit_grace_given = 1;
            ArmWatchdog(kExitGraceSeconds);
            return;
        }
    }
    host::RunCrashRestores();
    _exit(watchdog_code.load());
}

// Only the kernel's timer sends SI_TIMER; a process's kill or sigqueue
// cannot.
void OnAlarm(int signal_number, siginfo_t* info, void*) {
    if (info && info->si_code == SI_TIMER && info->si_value.sival_ptr == &watchdog_timer)
        OnWatchdog();
    else
        OnEnd(signal_number);
}

void OnCrash(int signal_number) {
    if (!crashing) {
        crashing = 1;
        host::RunCrashRestores();
    }
    // SA_RESETHAND has put the default action back; it ends the process as
    // soon as this handler returns (a fault re-executes, a raised signal is
    // delivered once unblocked).
    raise(signal_number);
}

// The sleep is woken too: a resize just before the door goes to sleep would
// otherwise leave the sysop's screen stale until the next wake.
void OnResize(int) {
    resized.store(true);
    host::WakeTheSleep();
}

// Stopped from outside (kill -TSTP; the keyboard's Ctrl-Z is a key while the
// door has the terminal): the terminal is given back while the door sleeps,
// and taken again when it continues.
void (*stop_restore)() = nullptr;
std::atomic<bool> continued{false};
void OnStop(int) {
    if (stop_restore) stop_restore();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stops here once the handler returns
    // A process group without a parent shell to continue it (orphaned) is
    // never stopped: the kernel drops the signal. Either way the terminal is
    // taken again at the next frame.
    continued.store(true);
}
void OnContinue(int) {
    struct sigaction again {};
    again.sa_handler = OnStop;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    continued.store(true);
}
void OnChild(int) {}

void Handle(int signal_number, void (*handler)(int), unsigned flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(flags);
    sigaction(signal_number, &action, nullptr);
}

[[noreturn]] void OnTerminate() {
    static bool once = false;
    int code = detail::kExitUncaughtException;
    std::string message = "halvex: runtime error 217: unhandled exception";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const Halted& h) {
            code = h.exit_code;
            message.clear();
        } catch (const std::bad_alloc&) {
            code = detail::kExitOutOfMemory;
            message = "halvex: runtime error 203: out of memory";
        } catch (const std::exception& e) {
            message += std::string(": ") + e.what();
        } catch (...) {
        }
    }
    if (once) {
        host::RunCrashRestores();
        _exit(code);
    }
    once = true;
    try {
        code = detail::RunExitProcs(code);
    } catch (...) {
    }
    host::FinishProcess(code, message);
}

}  // namespace

namespace host {

void AddCrashRestore(CrashRestoreFn restore) {
    int slot = crash_restore_count.load();
    if (slot >= kMaxCrashRestores) return;
    crash_restores[slot].store(restore);
    crash_restore_count.store(slot + 1);
}

void RunCrashRestores() {
    // Newest first, as the exit procedures: the terminal registers before the
    // lines, so a line is given back before the screen is.
    for (int i = crash_restore_count.load() - 1; i >= 0; --i) {
        CrashRestoreFn restore = crash_restores[i].load();
        if (restore) restore();
    }
}

void InstallSignalHandlers(bool door) {
    if (installed) return;
    installed = true;
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);
    // No SA_RESTART: a sleep (ppoll) is cut short so the end is seen at once.
    for (int s : kEndSignals) Handle(s, OnEnd, 0);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) Handle(s, OnEnd, 0);
    struct sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    event.sigev_value.sival_ptr = &watchdog_timer;
    watchdog_made = timer_create(CLOCK_MONOTONIC, &event, &watchdog_timer) == 0;
    struct sigaction alarm_action {};
    alarm_action.sa_sigaction = OnAlarm;
    sigemptyset(&alarm_action.sa_mask);
    alarm_action.sa_flags = SA_SIGINFO;
    sigaction(SIGALRM, &alarm_action, nullptr);
    Handle(SIGWINCH, OnResize, 0);
    Handle(SIGTSTP, OnStop, 0);
    Handle(SIGCONT, OnContinue, 0);
    for (int s : kCrashSignals) Handle(s, OnCrash, SA_RESETHAND | SA_ONSTACK);
    // A caller who hangs up makes writes fail with EPIPE instead of killing
    // the door; the line notices the closed connection as a lost carrier. A
    // tool writing to a pipe keeps the usual quiet end when the reader goes.
    if (door) Handle(SIGPIPE, SIG_IGN, 0);
    // The door may be started in the background of a job-control shell; its
    // terminal set-up must not stop it.
    Handle(SIGTTOU, SIG_IGN, 0);
    std::set_terminate(OnTerminate);
}

uint64_t SignalledEndNs() { return signalled_end_ns.load(); }

bool TakeResize() { return resized.exchange(false); }
bool TakeContinued() { return continued.exchange(false); }
void SetStopRestore(void (*restore)()) { stop_restore = restore; }

void IgnoreTerminalSignals(bool ignore) {
    if (ignore) {
        Handle(SIGINT, SIG_IGN, 0);
        Handle(SIGQUIT, SIG_IGN, 0);
        Handle(SIGTSTP, SIG_IGN, 0);
        Handle(SIGTTIN, SIG_IGN, 0);
        Handle(SIGCHLD, OnChild, 0);
    } else {
        Handle(SIGINT, OnEnd, 0);
        Handle(SIGQUIT, OnCrash, SA_RESETHAND | SA_ONSTACK);
        Handle(SIGTSTP, OnStop, 0);
        Handle(SIGTTIN, SIG_DFL, 0);
        Handle(SIGCHLD, SIG_DFL, 0);
    }
}

}  // namespace host
}  // namespace pc
