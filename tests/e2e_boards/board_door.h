// The real halvex-viewer started the ways today's boards start a door: the
// descriptors a board hands over (a pseudo-terminal on 0/1, a loopback TCP
// socket at some descriptor number, /dev/null), a drop file in a node
// directory, a wrapper environment. The test plays the board, the caller on
// each line, and the sysop at an optional terminal of its own.
//
// Every line end the test holds is drained by a thread of its own, so the
// door never blocks writing, and waits are for a condition with a deadline.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "door/cp437.h"
#include "support/loopback.h"

namespace boards {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::chrono::milliseconds Ms(int ms) { return std::chrono::milliseconds(ms); }

// One end of a line: what has come from the door so far, and the typing.
class Peer {
public:
    explicit Peer(int fd) : fd_(fd) {
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        reader_ = std::thread([this] { Read(); });
    }
    ~Peer() { Close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int fd() const { return fd_; }

    // Waits until the text has come (after `from`); false at the deadline
    // or when the line closed without it.
    bool Sees(const std::string& text, int timeout_ms = 5000, std::size_t from = 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_until(lock, Clock::now() + Ms(timeout_ms), [&] {
            return seen_.find(text, from) != std::string::npos || closed_;
        }) && seen_.find(text, from) != std::string::npos;
    }
    // Waits until what has come satisfies the test.
    template <typename Test>
    bool Until(Test test, int timeout_ms = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_until(lock, Clock::now() + Ms(timeout_ms), [&] { return test(seen_) || closed_; }) &&
               test(seen_);
    }
    // Waits until at least `count` bytes have come.
    bool Has(std::size_t count, int timeout_ms = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_until(lock, Clock::now() + Ms(timeout_ms),
                                   [&] { return seen_.size() >= count || closed_; }) &&
               seen_.size() >= count;
    }
    // Waits until the door's end has closed (end of file, or EIO on a
    // pseudo-terminal whose other side is gone).
    bool SeesClose(int timeout_ms = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_until(lock, Clock::now() + Ms(timeout_ms), [&] { return closed_; });
    }
    std::string Bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::size_t Size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_.size();
    }

    void Send(const std::string& bytes) {
        std::size_t done = 0;
        auto deadline = Clock::now() + Ms(5000);
        while (done < bytes.size() && Clock::now() < deadline) {
            ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, 50);
            }
        }
    }

    // The caller hangs up: the reader stops and the descriptor is closed.
    void Close() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    void Read() {
        char buf[65536];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = read(fd_, buf, sizeof buf);
            std::lock_guard<std::mutex> lock(mutex_);
            if (n > 0) {
                seen_.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                closed_ = true;
                changed_.notify_all();
                return;
            }
            changed_.notify_all();
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string seen_;
    bool closed_ = false;
};

// A connected TCP pair on the loopback interface, as a board makes one for
// a socket door: the door's end and the caller's, kept from children.
inline bool LoopbackPair(int& door_end, int& caller_end) {
    return test_support::LoopbackPair(door_end, caller_end, /*close_on_exec=*/true);
}

// A pseudo-terminal as a board opens one for a door: left as the kernel
// makes it (cooked: echo, CR to LF on input, LF to CR LF on output, signals).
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

    termios Now() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    bool Restored() const {
        termios t = Now();
        return t.c_iflag == at_start.c_iflag && t.c_oflag == at_start.c_oflag && t.c_lflag == at_start.c_lflag &&
               t.c_cflag == at_start.c_cflag && t.c_cc[VMIN] == at_start.c_cc[VMIN] &&
               t.c_cc[VTIME] == at_start.c_cc[VTIME];
    }
    // The master side becomes a Peer (the caller's or the sysop's terminal).
    int TakeMaster() {
        int m = master;
        master = -1;
        return m;
    }
};

// A scratch board: the gallery (the door's working directory) and a node
// directory for the drop file, removed with the test.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/halvex-e2e-boards-XXXXXX";
        root_ = mkdtemp(pattern);
        fs::create_directories(Gallery());
        fs::create_directories(Node());
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string Root() const { return root_; }
    std::string Gallery() const { return root_ + "/gallery"; }
    std::string Node() const { return root_ + "/node1"; }

    void Write(const std::string& path, const std::string& bytes) const {
        fs::path p = fs::path(root_) / path;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // A gallery of one category with one picture (art/pic.ans).
    void TinyGallery(const std::string& picture) const {
        Write("gallery/CATEGORY.DAT", "PICS.LST,Pictures,0\r\n");
        Write("gallery/pics.lst", "ART\\PIC.ANS,The picture,0\r\n");
        Write("gallery/art/pic.ans", picture);
    }
    // The door's configuration in the node directory, as the guide's
    // wrappers write it.
    std::string Config(const std::string& type) const {
        Write("node1/halvex.cfg", type + "\r\n" + Node() + "/\r\nHalvex BBS\r\n-\r\n0\r\n");
        return Node() + "/halvex.cfg";
    }

private:
    std::string root_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// DOOR32.SYS lines joined with the board's line end.
inline std::string Lines(const std::vector<std::string>& lines, const std::string& end) {
    std::string out;
    for (const std::string& l : lines) out += l + end;
    return out;
}

// What the door is started with.
struct Start {
    std::vector<std::string> args;              // after the program name
    std::string cwd;
    std::map<std::string, std::string> env;     // on top of a clean HALVEX_* set: no console, no sound
    int stdin_fd = -1;                          // -1: /dev/null
    int stdout_fd = -1;                         // -1: /dev/null
    bool controlling_tty = false;               // standard input becomes the controlling terminal
    std::vector<std::pair<int, int>> handed;    // {descriptor here, number in the door}
    std::string program = HALVEX_VIEWER_BIN;
};

// The door as a board starts it for a caller: in the gallery, with the
// board's configuration for `type`.
inline Start GalleryStart(const Scratch& board, const std::string& type) {
    Start start;
    start.cwd = board.Gallery();
    start.args = {board.Config(type)};
    return start;
}

class Door {
public:
    explicit Door(const Start& start, const std::string& stderr_path) : err_path_(stderr_path) {
        // Everything the child needs is made before the fork: it only
        // rearranges descriptors and execs.
        std::vector<std::string> env_strings;
        for (char** e = environ; *e; ++e) {
            std::string var = *e;
            if (var.rfind("HALVEX_", 0) != 0 && var.rfind("TERM=", 0) != 0) env_strings.push_back(var);
        }
        std::map<std::string, std::string> env = {{"HALVEX_CONSOLE", "none"}, {"HALVEX_SOUND", "none"},
                                                  {"TERM", "xterm"}};
        for (const auto& [k, v] : start.env) env[k] = v;
        for (const auto& [k, v] : env)
            if (v != "<unset>") env_strings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (std::string& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> words = start.args;
        std::string program = start.program;
        std::vector<char*> argv = {program.data()};
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        int err_fd = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Handed-over descriptors first go well out of the way, so that no
        // target number is overwritten before it is copied.
        std::vector<std::pair<int, int>> staged;
        for (const auto& [here, there] : start.handed) staged.push_back({fcntl(here, F_DUPFD_CLOEXEC, 200), there});
        const std::string cwd = start.cwd;
        const int in_fd = start.stdin_fd >= 0 ? start.stdin_fd : null_fd;
        const int out_fd = start.stdout_fd >= 0 ? start.stdout_fd : null_fd;
        const bool ctty = start.controlling_tty;

        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            dup2(in_fd, 0);
            dup2(out_fd, 1);
            dup2(err_fd, 2);
            if (ctty) ioctl(0, TIOCSCTTY, 0);
            for (const auto& [from, to] : staged) dup2(from, to);   // dup2 clears close-on-exec
            signal(SIGPIPE, SIG_DFL);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        for (const auto& s : staged) close(s.first);
        close(null_fd);
        close(err_fd);
    }
    ~Door() {
        if (pid_ > 0 && exit_code_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    pid_t pid() const { return pid_; }
    void Signal(int signal) const { kill(pid_, signal); }

    // The exit code (128 + n for a signal n), or -1 if still running at the
    // deadline.
    int Wait(int timeout_ms = 10000) {
        auto deadline = Clock::now() + Ms(timeout_ms);
        while (exit_code_ < 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (Clock::now() >= deadline) return -1;
            std::this_thread::sleep_for(Ms(2));
        }
        return exit_code_;
    }
    bool Running() {
        if (exit_code_ >= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        return true;
    }

    std::string Stderr() const {
        std::ifstream in(err_path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string err_path_;
    pid_t pid_ = -1;
    int exit_code_ = -1;
};

// CP437 text (no escape sequences in it) as a UTF-8 terminal shows it:
// every byte from 80h, and the control range's glyphs 01h-06h, 0Bh, 0Eh-1Ah
// and 1Ch-1Fh, through the table of src/door/cp437.h; ASCII and the
// controls a terminal acts on stay.
inline std::string Glyphs(const std::string& cp437) {
    static const std::string kControls("\x00\x07\x08\x09\x0A\x0C\x0D\x1B", 8);
    std::string out;
    for (char c : cp437) {
        uint8_t b = static_cast<uint8_t>(c);
        if ((b >= 0x20 && b < 0x80) || kControls.find(c) != std::string::npos) {
            out += c;
            continue;
        }
        char bytes[4] = {};
        std::size_t n = EncodeUtf8(Cp437ToUnicode[b], bytes);
        out.append(bytes, n);
    }
    return out;
}

// The bytes as a caller on a `vt` line receives them: every clear screen
// followed by a cursor home.
inline std::string VtHomes(const std::string& bytes) {
    std::string out;
    for (std::size_t at = 0;;) {
        std::size_t clear = bytes.find("\x1b[2J", at);
        if (clear == std::string::npos) return out + bytes.substr(at);
        out += bytes.substr(at, clear + 4 - at) + "\x1b[H";
        at = clear + 4;
    }
}

// The UTF-8 of one code point.
inline std::string Utf8Of(char32_t code_point) {
    char bytes[4] = {};
    std::size_t n = EncodeUtf8(code_point, bytes);
    return std::string(bytes, n);
}

// The sysop's keys as an xterm sends them.
inline const std::string kF9 = "\x1b[20~";
inline const std::string kF10 = "\x1b[21~";

// A telnet client's view of what came: the text with every command (IAC
// and its option, or a whole subnegotiation) taken out and IAC IAC as one
// 255.
inline std::string WithoutTelnet(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b != 0xFF || i + 1 >= bytes.size()) {
            out += bytes[i];
            continue;
        }
        uint8_t command = static_cast<uint8_t>(bytes[++i]);
        if (command == 0xFF) {
            out += bytes[i];
        } else if (command >= 0xFB && command <= 0xFE) {
            ++i;   // WILL, WONT, DO, DONT and the option
        } else if (command == 0xFA) {
            while (i + 1 < bytes.size() && !(static_cast<uint8_t>(bytes[i]) == 0xFF && bytes[i + 1] == '\xF0')) ++i;
            ++i;
        }
    }
    return out;
}

}  // namespace boards
