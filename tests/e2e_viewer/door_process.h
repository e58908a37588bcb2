// The real halvex-viewer started as a board starts a socket door: a gallery
// directory as its working directory, a DOOR.SYS in a node directory, and the
// caller's connected TCP socket handed over as descriptor 3 (fd:3). The test
// plays the caller on the other end of that loopback connection.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/door_sys.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/wait.h"

namespace e2e {

namespace fs = std::filesystem;

using test_support::LoopbackPair;
using test_support::NowMs;

// A scratch directory: the gallery (the door's working directory) and the
// node directory with the drop file.
class Board {
public:
    Board() {
        char pattern[] = "/tmp/halvex-e2e-viewer-XXXXXX";
        root_ = mkdtemp(pattern);
        fs::create_directories(Gallery());
        fs::create_directories(Node());
    }
    ~Board() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    std::string Gallery() const { return root_ + "/gallery"; }
    std::string Node() const { return root_ + "/node1"; }
    std::string Root() const { return root_; }

    void Write(const std::string& path_in_gallery, const std::string& bytes) const {
        fs::path p = fs::path(Gallery()) / path_in_gallery;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    void WriteLines(const std::string& path_in_gallery, const std::vector<std::string>& lines) const {
        std::string bytes;
        for (const std::string& l : lines) bytes += l + "\r\n";
        Write(path_in_gallery, bytes);
    }

    // door.cfg in the gallery (type GAP, the node directory) and the DOOR.SYS
    // a board writes for a telnet caller on COM1 at a nominal 38400.
    void WriteDoorSys(int security, bool ansi, int minutes = 60, int rate = 38400) const {
        std::ofstream(Gallery() + "/door.cfg", std::ios::binary)
            << "GAP\r\n" << Node() << "/\r\nHalvex Test BBS\r\nline four\r\n0\r\n";
        test_support::WriteDoorSys(Node() + "/DOOR.SYS", {.rate = rate,
                                                          .security = security,
                                                          .minutes_left = minutes,
                                                          .ansi = ansi,
                                                          .full = true});
    }

private:
    std::string root_;
};

class Door {
public:
    // Starts the door in the gallery with the environment on top of the test's
    // own: HALVEX_COM1=fd:3,<options>, no console, no sound.
    Door(const Board& board, const std::string& line_options = "raw",
         const std::map<std::string, std::string>& env = {}) {
        int door_end = -1;
        if (!LoopbackPair(door_end, caller_)) return;
        err_path_ = board.Root() + "/stderr";
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(board.Gallery().c_str()) != 0) _exit(126);
            int null_fd = open("/dev/null", O_RDWR);
            int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(err, 2);
            dup2(door_end, 3);
            for (int fd = 4; fd < 256; ++fd) close(fd);
            setenv("HALVEX_COM1", ("fd:3," + line_options).c_str(), 1);
            setenv("HALVEX_CONSOLE", "none", 1);
            setenv("HALVEX_SOUND", "none", 1);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            std::string bin = HALVEX_VIEWER_BIN;
            execl(bin.c_str(), "halvex-viewer", "door.cfg", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(door_end);
        fcntl(caller_, F_SETFL, O_NONBLOCK);
    }
    ~Door() {
        if (exit_code_ < 0) test_support::KillAndReap(pid_);
        if (caller_ >= 0) close(caller_);
    }
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    bool Started() const { return pid_ > 0 && caller_ >= 0; }

    // Reads what the door sends until `count` bytes have come after the last
    // take, or the deadline passes; returns them (possibly fewer).
    std::string Take(std::size_t count, uint64_t timeout_ms = 5000) {
        uint64_t deadline = NowMs() + timeout_ms;
        while (pending_.size() < count && Pump(deadline)) {}
        std::string out = pending_.substr(0, count);
        pending_.erase(0, out.size());
        return out;
    }
    // Reads until the text has come; returns everything up to and including it
    // (the deadline only runs out when the text never comes).
    std::string TakeThrough(const std::string& text, uint64_t timeout_ms = 20000) {
        uint64_t deadline = NowMs() + timeout_ms;
        std::size_t at;
        while ((at = pending_.find(text)) == std::string::npos && Pump(deadline)) {}
        if (at == std::string::npos) {
            std::string all = pending_;
            pending_.clear();
            return all;
        }
        std::string out = pending_.substr(0, at + text.size());
        pending_.erase(0, out.size());
        return out;
    }
    // Everything until the door closes its end (or the deadline).
    std::string TakeRest(uint64_t timeout_ms = 5000) {
        uint64_t deadline = NowMs() + timeout_ms;
        while (Pump(deadline)) {}
        std::string out = pending_;
        pending_.clear();
        return out;
    }

    // Sends the keys, waiting for room at most timeout_ms in all.
    void Send(const std::string& keys, uint64_t timeout_ms = 10000) {
        const uint64_t deadline = NowMs() + timeout_ms;
        std::size_t done = 0;
        while (done < keys.size() && NowMs() < deadline) {
            ssize_t n = write(caller_, keys.data() + done, keys.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
            else {
                pollfd p{caller_, POLLOUT, 0};
                poll(&p, 1, 100);
            }
        }
    }

    // Waits for the door to end; -1 if it has not by the deadline.
    int Wait(uint64_t timeout_ms = 20000) {
        if (exit_code_ < 0) {
            // Drain the socket meanwhile so the door never blocks on a full
            // buffer while it ends.
            exit_code_ = test_support::WaitForExit(pid_, timeout_ms, [this] {
                if (!Pump(NowMs() + 20)) usleep(10'000);
            });
        }
        return exit_code_;
    }

    std::string Stderr() const {
        std::ifstream in(err_path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    // One wait for input; false when the deadline passed or the door closed.
    bool Pump(uint64_t deadline) {
        uint64_t now = NowMs();
        if (now >= deadline || closed_) return false;
        pollfd p{caller_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<uint64_t>(deadline - now, 100)));
        char buf[65536];
        ssize_t n = read(caller_, buf, sizeof buf);
        if (n > 0) pending_.append(buf, static_cast<std::size_t>(n));
        else if (n == 0) closed_ = true;
        return !closed_ || n > 0;
    }

    int caller_ = -1;
    pid_t pid_ = -1;
    int exit_code_ = -1;
    bool closed_ = false;
    std::string pending_;
    std::string err_path_;
};

}  // namespace e2e
