// Starting the real door as a board starts it, for the whole-process
// benchmarks: a scratch board directory (a configuration file and a
// DOOR.SYS for a caller on COM1), and one start with the caller's socket
// handed over as descriptor 3, timed from fork to what the caller waits for.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_process.h"

namespace bench_support {

// A board's directory with door.cfg and node1/DOOR.SYS; removed at the end.
struct BoardDirectory {
    std::string root;
    BoardDirectory() {
        char pattern[] = "/tmp/halvex-bench-board-XXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directories(root + "/node1");
        std::ofstream(root + "/door.cfg", std::ios::binary) << "GAP\r\n" << root << "/node1\r\nHalvex BBS\r\n\r\n0\r\n";
        std::string door_sys;
        const char* lines[] = {"COM1:",
                               "38400",
                               "8",
                               "1",
                               "38400",
                               "Y",
                               "Y",
                               "Y",
                               "Y",
                               "Dana Whitfield",
                               "Portland, OR",
                               "503-555-0142",
                               "503-555-0142",
                               "",
                               "60",
                               "17",
                               "12/22/26",
                               "2820",
                               "47",
                               "GR"};
        for (const char* l : lines) door_sys += std::string(l) + "\n";
        std::ofstream(root + "/node1/DOOR.SYS", std::ios::binary) << door_sys << std::string(32, '\n');
    }
    ~BoardDirectory() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    BoardDirectory(const BoardDirectory&) = delete;
    BoardDirectory& operator=(const BoardDirectory&) = delete;
};

struct DoorStart {
    bool ok = false;          // what was waited for came
    double first_byte_s = 0;  // fork to the caller's first byte
    double waited_s = 0;      // fork to what was waited for
    double cpu_s = 0;         // the child's CPU (user + system) until then
    long peak_kb = 0;         // the child's peak resident memory
};

// Starts `program` in the board's directory (as halvex-viewer door.cfg when
// `door`, else with no arguments) with `door_end` as descriptor 3, the line
// fd:3 raw (or with the options in `line`), no console, no sound, and the
// variables in `env` besides.
inline pid_t ForkForCaller(const BoardDirectory& board, const char* program, bool door, int door_end,
                           const std::string& line = "raw",
                           const std::vector<std::pair<std::string, std::string>>& env = {}) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(board.root.c_str()) != 0) _exit(126);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        dup2(door_end, 3);
        for (int fd = 4; fd < 1024; ++fd) close(fd);
        setenv("HALVEX_COM1", ("fd:3," + line).c_str(), 1);
        setenv("HALVEX_CONSOLE", "none", 1);
        setenv("HALVEX_SOUND", "none", 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (door)
            execl(program, "halvex-viewer", "door.cfg", static_cast<char*>(nullptr));
        else
            execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Starts `program` as ForkForCaller does; waits until the caller has
// received `wait_for` (the first byte when it is empty), then stops the
// child (SIGSTOP first, so its CPU is that of the way there) and ends it.
inline DoorStart StartForCaller(const BoardDirectory& board, const char* program, bool door,
                                const std::string& wait_for) {
    DoorStart start;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return start;
    const double forked = NowSeconds();
    pid_t pid = ForkForCaller(board, program, door, pair[0]);
    close(pair[0]);
    std::string seen;
    for (int waits = 0; waits < 500 && !start.ok; ++waits) {
        pollfd p{pair[1], POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[65536];
        ssize_t n = read(pair[1], buf, sizeof buf);
        if (n <= 0) break;
        if (seen.empty()) start.first_byte_s = NowSeconds() - forked;
        seen.append(buf, static_cast<std::size_t>(n));
        if (wait_for.empty() || seen.find(wait_for) != std::string::npos) {
            start.waited_s = NowSeconds() - forked;
            start.ok = true;
        }
    }
    kill(pid, SIGSTOP);
    rusage usage{};
    kill(pid, SIGKILL);
    wait4(pid, nullptr, 0, &usage);
    close(pair[1]);
    start.cpu_s = CpuSeconds(usage);
    start.peak_kb = usage.ru_maxrss;
    return start;
}

}  // namespace bench_support
