// The host back-end of the virtual PC: the real machine behind it.
#pragma once

#include <cstdint>
#include <functional>

namespace pc::host {

// Boots the machine on the host from the environment (host settings), runs
// the program body, and ends the process with its exit code, giving the
// terminal and the lines back on every path.
[[noreturn]] void Run(int argc, char** argv, void (*program)());

// The same with choices that a tool rather than the door makes.
// A headless run (a tool such as halvex-render) touches no terminal: no
// console is opened whatever HALVEX_CONSOLE says, the console's plain lines
// go nowhere, and SIGPIPE keeps its default action; the tool writes its own
// output.
struct RunOptions {
    int screen_rows = 25;   // halvex-render asks for up to 5000
    bool headless = false;  // no sysop terminal whatever HALVEX_CONSOLE says
};
[[noreturn]] void Run(int argc, char** argv, void (*program)(), const RunOptions& options);

// Descriptors that Idle and Delay sleep on: the sysop's terminal and the
// caller's lines register theirs so that input wakes the machine at once.
// A watched descriptor that stays readable wakes every sleep at once, so a
// device that stops reading (its buffer full) unwatches it meanwhile.
void WatchFd(int fd, bool for_writing = false);
void UnwatchFd(int fd);

// Host monotonic time in nanoseconds.
uint64_t MonotonicNs();

// Cuts the machine's current or next sleep short (an end asked for, the
// terminal resized). Async-signal-safe.
void WakeTheSleep();

}  // namespace pc::host
