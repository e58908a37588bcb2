// The real halvex-viewer in a tmux pane of 80 x 25 (the sysop's terminal)
// with a caller on a loopback TCP connection that the door dials
// (HALVEX_COM1=tcp:...,raw). The test presses the sysop's keys with tmux,
// reads the pane, types as the caller, and renders what the caller received
// with halvex-render to see the caller's screen. Each door has its own tmux
// server (-L), ended with the test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e_console {

namespace fs = std::filesystem;

inline bool TmuxAvailable() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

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

// Checks the condition every 20 ms until it holds or the deadline passes.
inline bool WaitFor(const std::function<bool()>& condition, int timeout_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

inline std::string TrimRight(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The caller: a listening socket the door connects to, a thread that keeps
// everything the door sends, and the caller's typing.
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
    bool Connected() const { return connection_ >= 0; }
    std::string Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    void Send(const std::string& bytes) {
        std::size_t done = 0;
        while (connection_ >= 0 && done < bytes.size()) {
            ssize_t n = write(connection_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

private:
    void Read() {
        while (!stop_ && connection_ < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                int fd = accept(listener_, nullptr, nullptr);
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                connection_ = fd;
            }
        }
        char buf[4096];
        while (!stop_ && connection_ >= 0) {
            pollfd p{connection_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = read(connection_, buf, sizeof buf);
            if (n <= 0) return;
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buf, static_cast<std::size_t>(n));
        }
    }

    int listener_ = -1;
    std::atomic<int> connection_{-1};
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string received_;
    std::thread reader_;
};

// The example gallery in a scratch directory with a DOOR.SYS for an ANSI
// caller at 2400 bps, and the door started on it in tmux. `env` is added to
// the door's environment; a value "-" unsets the variable.
class ConsoleDoor {
public:
    explicit ConsoleDoor(const std::map<std::string, std::string>& env = {}) {
        char pattern[] = "/tmp/halvex-e2e-console-XXXXXX";
        dir_ = mkdtemp(pattern);
        fs::copy(fs::path(HALVEX_SOURCE_DIR) / "examples/gallery", dir_, fs::copy_options::recursive);
        WriteDoorSys();
        server_ = "halvex-e2e-console-" + std::to_string(getpid()) + "-" + fs::path(dir_).filename().string();
        std::string settings = "TERM=tmux-256color HALVEX_COM1=tcp:127.0.0.1:" + std::to_string(caller_.port()) +
                               ",raw HALVEX_SOUND=none HALVEX_NUMLOCK=off";
        std::string unset = " -u COMSPEC";
        for (const auto& [name, value] : env) {
            if (value == "-") continue;
            settings += " " + name + "=" + value;
        }
        const std::string door = "cd " + dir_ + " && env" + unset + " " + settings + " " + HALVEX_VIEWER_BIN +
                                 " door.cfg 2>" + dir_ + "/stderr; echo $? >" + dir_ + "/exit.tmp; mv " + dir_ +
                                 "/exit.tmp " + dir_ + "/exit; sleep 600";
        started_ = std::system((Tmux() + " new-session -d -s door -x 80 -y 25 '" + door + "'").c_str()) == 0;
    }
    ~ConsoleDoor() {
        std::system((Tmux() + " kill-server >/dev/null 2>&1").c_str());
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    ConsoleDoor(const ConsoleDoor&) = delete;
    ConsoleDoor& operator=(const ConsoleDoor&) = delete;

    bool Started() const { return started_; }
    Caller& caller() { return caller_; }
    const std::string& Dir() const { return dir_; }

    // The pane's 25 rows as UTF-8 text.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows = Lines(Output(Tmux() + " capture-pane -p -t door"));
        rows.resize(25);
        for (std::string& r : rows) r = TrimRight(r);
        return rows;
    }
    std::string Screen() {
        std::string text;
        for (const std::string& r : Rows()) text += r + "\n";
        return text;
    }
    // The door's output window, rows 1-23, as the sysop sees it.
    std::vector<std::string> Window() {
        std::vector<std::string> rows = Rows();
        rows.resize(23);
        return rows;
    }
    bool WaitForScreen(const std::string& text, int timeout_ms = 10000) {
        return WaitFor([&] { return Screen().find(text) != std::string::npos; }, timeout_ms);
    }

    // The caller's screen: what the caller received so far, run through the
    // door's own ANSI emulation by halvex-render (23 rows, as the door's window).
    std::vector<std::string> CallerWindow() {
        const std::string path = dir_ + "/received.bin";
        std::ofstream(path, std::ios::binary) << caller_.Received();
        std::vector<std::string> rows = Lines(Output(std::string(HALVEX_RENDER_BIN) + " " + path));
        rows.resize(23);
        for (std::string& r : rows) r = TrimRight(r);
        return rows;
    }
    bool CallerReceivedText(const std::string& text, int timeout_ms = 10000) {
        return WaitFor([&] { return caller_.Received().find(text) != std::string::npos; }, timeout_ms);
    }

    // tmux key names (F10, M-d, Escape); Type sends the text literally.
    void Press(const std::string& key) { std::system((Tmux() + " send-keys -t door " + key).c_str()); }
    void Type(const std::string& text) { std::system((Tmux() + " send-keys -t door -l '" + text + "'").c_str()); }

    // The door's process id (the child of the pane's shell), 0 if not found.
    int DoorPid() {
        const std::string pane = TrimRight(Lines(Output(Tmux() + " display -p -t door '#{pane_pid}'") + "\n")[0]);
        std::ifstream children("/proc/" + pane + "/task/" + pane + "/children");
        int pid = 0;
        children >> pid;
        return pid;
    }

    int WaitForExit(int timeout_ms = 10000) {
        const fs::path exit_file = fs::path(dir_) / "exit";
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

    void WriteDoorSys() {
        const std::vector<std::string> lines = {
            "COM1:", "2400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Jane Caller", "Springfield", "555-1234",
            "555-1234", "", "50", "12", "12/22/26", "3600", "60", "GR"};
        std::ofstream out(fs::path(dir_) / "DOOR.SYS", std::ios::binary);
        for (const std::string& l : lines) out << l << "\r\n";
    }

    Caller caller_;
    std::string dir_;
    std::string server_;
    bool started_ = false;
};

}  // namespace e2e_console
