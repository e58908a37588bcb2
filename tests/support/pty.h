// A pseudo-terminal as a board or a login opens one for a door: 80 x 25,
// left as the kernel makes it (cooked: echo, CR to LF on input, LF to CR LF
// on output, signals). Both sides are kept from children unless handed over;
// the slave side stays open here, so its settings can be read after the
// door's end.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace test_support {

struct Pty {
    int master = -1;
    int slave = -1;
    std::string slave_path;
    termios at_start{};

    Pty() {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
        master = AboveStdio(master);
        slave = AboveStdio(slave);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        tcgetattr(slave, &at_start);
        slave_path = ttyname(slave);
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Opened() const { return master >= 0 && slave >= 0; }
    termios Now() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    // The settings are those it had at the start.
    bool Restored() const {
        termios t = Now();
        return t.c_iflag == at_start.c_iflag && t.c_oflag == at_start.c_oflag && t.c_lflag == at_start.c_lflag &&
               t.c_cflag == at_start.c_cflag && t.c_cc[VMIN] == at_start.c_cc[VMIN] &&
               t.c_cc[VTIME] == at_start.c_cc[VTIME];
    }
    // The master side, for a LineEnd (the caller's or the sysop's terminal)
    // to own.
    int TakeMaster() {
        const int m = master;
        master = -1;
        return m;
    }

private:
    // A test run without standard streams must not have its terminal land
    // on 0-2, where a child's own redirection would close it again.
    static int AboveStdio(int fd) {
        if (fd < 0 || fd > 2) return fd;
        const int moved = fcntl(fd, F_DUPFD, 3);
        close(fd);
        return moved;
    }
};

}  // namespace test_support
