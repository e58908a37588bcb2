/*
 * Puts a helper program on one or two pseudo-terminals and drives it from the test's side.
 * StartChild fills a PtyChild that the other functions work on. Output gathers in child.output
 * each time a wait drains the terminals, so it grows only while WaitForOutput or WaitForEnd runs.
 * Close ends the process before it lets go of the terminals.
 */
#include "pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "support/wait.h"

namespace terminal_test {
namespace {

// Waits up to wait_ms for either master, then tries one read of at most 4096 bytes on each. The
// master that did not wake the poll may have nothing to give, so both must be non-blocking, as
// StartChild leaves them.
void Drain(PtyChild& child, int wait_ms) {
    pollfd fds[2] = {{child.master, POLLIN, 0}, {child.ctty_master, POLLIN, 0}};
    if (poll(fds, child.ctty_master >= 0 ? 2 : 1, wait_ms) <= 0) return;
    char buffer[4096];
    ssize_t n = read(child.master, buffer, sizeof buffer);
    if (n > 0) child.output.append(buffer, static_cast<std::size_t>(n));
    if (child.ctty_master >= 0 && read(child.ctty_master, buffer, sizeof buffer) < 0) {
        // only drained
    }
}

}  // namespace

PtyChild StartChild(const std::string& mode, const std::map<std::string, std::string>& env, bool named_console,
                    bool job_control) {
    PtyChild child;
    child.console = std::make_unique<test_support::Pty>();
    if (!child.console->Opened()) return child;
    child.master = child.console->master;
    child.slave = child.console->slave;
    child.initial = child.console->at_start;
    const test_support::Pty* controlling = child.console.get();
    if (named_console) {
        child.controlling = std::make_unique<test_support::Pty>();
        if (!child.controlling->Opened()) return child;
        child.ctty_master = child.controlling->master;
        fcntl(child.ctty_master, F_SETFL, O_NONBLOCK);
        controlling = child.controlling.get();
    }
    test_support::DoorLaunch launch;
    launch.program = HALVEX_TERMINAL_CHILD_BIN;
    launch.args = {mode};
    // With a named console these are the other terminal, so the child reaches its console only
    // through the path in HALVEX_CONSOLE.
    launch.stdin_fd = launch.stdout_fd = controlling->slave;
    launch.controlling_tty = true;
    launch.job_control = job_control;
    launch.env = {{"TERM", "xterm-256color"},
                  {"HALVEX_CONSOLE", named_console ? child.console->slave_path : test_support::kUnset}};
    // Applied last, so a caller's entry replaces TERM or HALVEX_CONSOLE above.
    for (const auto& [name, value] : env) launch.env[name] = value;
    // Its standard error is the terminal too.
    child.process = std::make_unique<test_support::DoorProcess>(launch, controlling->slave_path);
    child.pid = child.process->pid();
    fcntl(child.master, F_SETFL, O_NONBLOCK);
    return child;
}

bool WaitForOutput(PtyChild& child, const std::string& needle, int timeout_ms) {
    const uint64_t deadline = test_support::NowMs() + static_cast<uint64_t>(timeout_ms);
    // Searches all the output since the start, so text that was already read matches at once, even
    // with a timeout of 0.
    while (child.output.find(needle) == std::string::npos) {
        if (test_support::NowMs() >= deadline) return false;
        Drain(child, 20);
    }
    return true;
}

void Type(PtyChild& child, const std::string& bytes) {
    if (write(child.master, bytes.data(), bytes.size()) < 0) return;
}

int WaitForEnd(PtyChild& child, int timeout_ms, bool read_output) {
    if (!child.process) return -1;
    const int status = child.process->WaitStatus(timeout_ms, [&] {
        if (read_output)
            Drain(child, 10);
        else
            usleep(10'000);
    });
    if (status < 0) {
        child.process.reset();
        return -1;
    }
    // Bytes written just before the end may still wait in the terminal. Two passes fetch up to
    // 8192 of them, also when read_output is false.
    Drain(child, 0);
    Drain(child, 0);
    return status;
}

void Close(PtyChild& child) {
    // A child still running (the test ended early) is ended with it.
    child.process.reset();
    child.controlling.reset();
    child.console.reset();
    child.master = child.slave = child.ctty_master = -1;
}

}  // namespace terminal_test
