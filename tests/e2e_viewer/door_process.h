// The real halvex-viewer started as a board starts a socket door: a gallery
// directory as its working directory, a DOOR.SYS in a node directory, and the
// caller's connected TCP socket handed over as descriptor 3 (fd:3). The test
// plays the caller on the other end of that loopback connection.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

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
        std::vector<std::string> lines = {
            "COM1:", std::to_string(rate), "8", "1", "38400", "Y", "Y", "Y", "Y", "Jane Caller", "Springfield",
            "555-1234", "555-1234", "", std::to_string(security), "12", "12/22/26", std::to_string(minutes * 60),
            std::to_string(minutes), ansi ? "GR" : "NG", "24", "N", "", "", "", "", "", "", "", "", "", "",
        };
        std::string bytes;
        for (const std::string& l : lines) bytes += l + "\r\n";
        std::ofstream(Node() + "/DOOR.SYS", std::ios::binary) << bytes;
    }

private:
    std::string root_;
};

// A connected TCP pair on the loopback interface: the door's end and the
// caller's.
inline bool LoopbackPair(int& door_end, int& caller_end) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(listener);
        return false;
    }
    caller_end = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(caller_end, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(listener);
        return false;
    }
    door_end = accept(listener, nullptr, nullptr);
    close(listener);
    int one = 1;
    setsockopt(caller_end, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return door_end >= 0;
}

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
        if (pid_ > 0 && exit_code_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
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
    // Reads until the text has come; returns everything up to and including it.
    std::string TakeThrough(const std::string& text, uint64_t timeout_ms = 5000) {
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

    void Send(const std::string& keys) {
        std::size_t done = 0;
        while (done < keys.size()) {
            ssize_t n = write(caller_, keys.data() + done, keys.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
            else {
                pollfd p{caller_, POLLOUT, 0};
                poll(&p, 1, 100);
            }
        }
    }

    // Waits for the door to end; -1 if it has not by the deadline.
    int Wait(uint64_t timeout_ms = 10000) {
        uint64_t deadline = NowMs() + timeout_ms;
        while (exit_code_ < 0) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (NowMs() > deadline) return -1;
            // Drain the socket meanwhile so the door never blocks on a full
            // buffer while it ends.
            Pump(NowMs() + 20);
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
