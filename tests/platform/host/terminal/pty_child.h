// Runs the door-like helper program (child/terminal_child.cpp) on a
// pseudo-terminal that is its controlling terminal, so the real host
// back-end (terminal, signals, ends) can be watched from outside.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <map>
#include <memory>
#include <string>

#include "support/door_launch.h"
#include "support/pty.h"

namespace terminal_test {

struct PtyChild {
    pid_t pid = -1;        // the program itself (with job control: its session leader's child)
    int master = -1;       // the console's pseudo-terminal
    int slave = -1;        // kept open here so the terminal's settings can be read after the end
    int ctty_master = -1;  // with a named console: the controlling terminal, which is not the console
    termios initial{};
    std::string output;  // everything the child wrote on its terminal
    // What the fields above are views of; the program is ended with them.
    std::unique_ptr<test_support::Pty> console, controlling;
    std::unique_ptr<test_support::DoorProcess> process;
};

// Starts the helper in the mode given with the environment additions given.
// With named_console the console is a second pseudo-terminal given by path
// in HALVEX_CONSOLE, not the child's controlling terminal.
// With job_control the program runs as a login shell would start it: in a
// process group of its own, in the foreground, under a session leader that
// waits for it, so stop signals really stop it.
PtyChild StartChild(const std::string& mode, const std::map<std::string, std::string>& env = {},
                    bool named_console = false, bool job_control = false);
// Reads the child's output until it holds needle (true) or the deadline passes.
// The deadlines are generous: they only run out when something is wrong, and
// a loaded two-core machine may take seconds to start a child.
bool WaitForOutput(PtyChild& child, const std::string& needle, int timeout_ms = 20000);
void Type(PtyChild& child, const std::string& bytes);
// Waits for the child's end (reading its output meanwhile); the wait status,
// or -1 on timeout (the child is then killed).
// With read_output false the terminal is not read meanwhile (a stalled
// sysop terminal).
int WaitForEnd(PtyChild& child, int timeout_ms = 20000, bool read_output = true);
// Closes the terminals; a child still running is killed first.
void Close(PtyChild& child);

}  // namespace terminal_test
