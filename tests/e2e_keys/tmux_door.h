// The real halvex-viewer in a tmux pane of 80 x 25, the pane being the
// sysop's terminal: the test presses the sysop's keys with `tmux send-keys`,
// reads the pane with `tmux capture-pane`, and plays a remote caller on a
// loopback TCP connection that the door dials (HALVEX_COM1=tcp:...,raw).
// Each door gets its own tmux server (-L), which the test ends afterwards.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e_keys {

namespace fs = std::filesystem;

inline bool TmuxAvailable() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// Runs a shell command and gives its standard output.
inline std::string Output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Waits for a condition, checking every 20 ms, until the deadline.
inline bool WaitFor(const std::function<bool()>& condition, int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The caller's end: a listening socket the door connects to, and a thread
// that keeps everything the door sends.
class Caller {
public:
    Caller() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        reader_ = std::thread([this] { Read(); });
    }
    ~Caller() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (connection_ >= 0) close(connection_);
        if (listener_ >= 0) close(listener_);
    }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    int port() const { return port_; }
    std::string Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    bool HungUp() const { return closed_; }

private:
    void Read() {
        while (!stop_ && connection_ < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) connection_ = accept(listener_, nullptr, nullptr);
        }
        char buf[4096];
        while (!stop_ && connection_ >= 0) {
            pollfd p{connection_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = read(connection_, buf, sizeof buf);
            if (n <= 0) {
                closed_ = true;
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buf, static_cast<std::size_t>(n));
        }
    }

    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closed_{false};
    std::mutex mutex_;
    std::string received_;
    std::thread reader_;
};

struct DoorOptions {
    std::string term = "tmux-256color";   // what the sysop's terminal says it is
    int timescale = 1;
    int minutes_left = 30;
};

// The gallery of the source tree copied to a scratch directory with a
// DOOR.SYS for a caller at 2400 bps, and the door started on it in tmux.
class TmuxDoor {
public:
    explicit TmuxDoor(const DoorOptions& options) {
        char pattern[] = "/tmp/halvex-e2e-keys-XXXXXX";
        dir_ = mkdtemp(pattern);
        fs::copy(fs::path(HALVEX_SOURCE_DIR) / "examples/gallery", dir_, fs::copy_options::recursive);
        WriteDoorSys(options.minutes_left);
        server_ = "halvex-e2e-keys-" + std::to_string(getpid()) + "-" + fs::path(dir_).filename().string();
        std::string door = "cd " + dir_ + " && env TERM=" + options.term +
                           " HALVEX_COM1=tcp:127.0.0.1:" + std::to_string(caller_.port()) +
                           ",raw HALVEX_SOUND=none HALVEX_NUMLOCK=off HALVEX_TIMESCALE=" +
                           std::to_string(options.timescale) + " " + HALVEX_VIEWER_BIN +
                           " door.cfg 2>" + dir_ + "/stderr; echo $? >" + dir_ + "/exit.tmp; mv " + dir_ +
                           "/exit.tmp " + dir_ + "/exit; sleep 600";
        std::string command = Tmux() + " new-session -d -s door -x 80 -y 25 '" + door + "'";
        started_ = std::system(command.c_str()) == 0;
    }
    ~TmuxDoor() {
        std::system((Tmux() + " kill-server >/dev/null 2>&1").c_str());
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    TmuxDoor(const TmuxDoor&) = delete;
    TmuxDoor& operator=(const TmuxDoor&) = delete;

    bool Started() const { return started_; }
    Caller& caller() { return caller_; }

    // The pane's 25 rows as text (UTF-8), one per line.
    std::string Screen() { return Output(Tmux() + " capture-pane -p -t door"); }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        std::string screen = Screen();
        std::size_t start = 0, end;
        while ((end = screen.find('\n', start)) != std::string::npos) {
            rows.push_back(screen.substr(start, end - start));
            start = end + 1;
        }
        return rows;
    }
    std::string Row(int y) {
        std::vector<std::string> rows = Rows();
        return y >= 1 && y <= static_cast<int>(rows.size()) ? rows[y - 1] : std::string();
    }
    bool WaitForScreen(const std::string& text, int timeout_ms = 10000) {
        return WaitFor([&] { return Screen().find(text) != std::string::npos; }, timeout_ms);
    }
    bool WaitForRow(int y, const std::string& text, int timeout_ms = 10000) {
        return WaitFor([&] { return Row(y).find(text) != std::string::npos; }, timeout_ms);
    }

    // tmux key names: Home, F6, F9, ...
    void Press(const std::string& key) { std::system((Tmux() + " send-keys -t door " + key).c_str()); }

    // The door's exit code once it has ended; -1 if not within the time.
    int WaitForExit(int timeout_ms = 10000) {
        fs::path exit_file = fs::path(dir_) / "exit";
        if (!WaitFor([&] { return fs::exists(exit_file); }, timeout_ms)) return -1;
        int code = -1;
        std::ifstream(exit_file) >> code;
        return code;
    }
    std::string Stderr() {
        std::ifstream in(fs::path(dir_) / "stderr");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string Tmux() const { return "tmux -f /dev/null -L " + server_; }

    void WriteDoorSys(int minutes_left) {
        const std::vector<std::string> lines = {
            "COM1:", "2400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Jane Caller", "Springfield", "555-1234",
            "555-1234", "", "50", "12", "12/22/26", std::to_string(minutes_left * 60), std::to_string(minutes_left),
            "GR"};
        std::ofstream out(fs::path(dir_) / "DOOR.SYS", std::ios::binary);
        for (const std::string& l : lines) out << l << "\r\n";
    }

    Caller caller_;
    std::string dir_;
    std::string server_;
    bool started_ = false;
};

}  // namespace e2e_keys
