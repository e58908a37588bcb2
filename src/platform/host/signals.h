// Signals on the host: the ends a signal asks for (done at the next touch
// point), the crash restore registry, resize notices, and the process's end
// on an escaped exception or std::terminate.
#pragma once

#include <cstdint>
#include <string>

namespace pc::host {

// Installs every handler (once per process). A tool (not the door) keeps
// SIGPIPE's default action.
void InstallSignalHandlers(bool door);

// Async-signal-safe procedures that give a host resource back on a crash
// (a crash signal, where no exit procedure can run): the line puts the
// caller's tty settings back, the terminal its own. At most 16; each must
// only use async-signal-safe calls.
using CrashRestoreFn = void (*)();
void AddCrashRestore(CrashRestoreFn restore);
// Runs the registered crash restores, newest first. Async-signal-safe.
void RunCrashRestores();

// When (host::MonotonicNs) the first signal asking for the door's end
// arrived, 0 when none has. A board's SIGHUP or SIGTERM must end the door
// within a second, so what the end still waits for is bounded by it.
uint64_t SignalledEndNs();
// The share of that second the give-back may still wait for a slow sysop
// terminal, after the lines have had theirs.
constexpr uint64_t kSignalledEndBudgetNs = 900'000'000;

// Whether the terminal was resized since the last call.
bool TakeResize();
// Whether the door was stopped and continued since the last call, and what
// gives the terminal back (async-signal-safe) when it is stopped.
bool TakeContinued();
void SetStopRestore(void (*restore)());

// Terminal job-control signals (SIGINT, SIGQUIT, SIGTSTP, SIGTTIN) are
// ignored while another program owns the sysop's terminal, and SIGCHLD wakes
// the door's sleeps.
void IgnoreTerminalSignals(bool ignore);

// Ends the process after the program: gives devices and the terminal back,
// writes the message (if any) on standard error and exits with the code.
[[noreturn]] void FinishProcess(int exit_code, const std::string& message);

}  // namespace pc::host
