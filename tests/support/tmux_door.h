// The real halvex-viewer in a tmux pane of 80 x 25, the pane being the
// sysop's terminal: the test presses the sysop's keys with tmux, reads the
// pane, plays a remote caller on a loopback TCP connection that the door
// dials (HALVEX_COM1=tcp:...), and renders what the caller received with
// halvex-render to see the caller's screen. The door runs on a scratch copy
// of the example gallery with a DOOR.SYS for an ANSI caller at 2400 bps.
// Each door has its own tmux server, ended with the object.
#pragma once

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

// By relative path: the console benchmark uses this door too, without the
// tests' include path.
#include "door_launch.h"
#include "door_sys.h"
#include "scratch_dir.h"
#include "tcp_caller.h"
#include "text.h"
#include "tmux.h"
#include "wait.h"

namespace test_support {

struct TmuxDoorOptions {
    // Added to the door's environment (kUnset removes a variable).
    std::map<std::string, std::string> env{};
    // A shell command the pane runs first (what the sysop's terminal showed
    // before the board started the door).
    std::string before{};
    // HALVEX_COM1; empty: a tcp: line to the test's caller, with line_options.
    std::string line{};
    std::string line_options = "raw";
    std::string term = "tmux-256color";  // what the sysop's terminal says it is
    int minutes_left = 60;
    // Changes the gallery before the door starts.
    std::function<void(const ScratchDir& gallery)> prepare{};
    // A shell command the pane runs once the door has ended (after its exit
    // code is written).
    std::string after{};
};

class TmuxDoor {
public:
    explicit TmuxDoor(const TmuxDoorOptions& options = {}) {
        gallery_.CopyIn(std::string(HALVEX_SOURCE_DIR) + "/examples/gallery");
        WriteDoorSys(gallery_.Path("DOOR.SYS"), {.minutes_left = options.minutes_left});
        if (options.prepare) options.prepare(gallery_);
        DoorLaunch launch;
        launch.cwd = gallery_.root();
        launch.args = {"door.cfg"};
        launch.env = {{"TERM", options.term},
                      {"HALVEX_COM1", options.line.empty() ? "tcp:127.0.0.1:" + std::to_string(caller_.port()) + "," +
                                                                 options.line_options
                                                           : options.line},
                      {"HALVEX_NUMLOCK", "off"},
                      {"HALVEX_CONSOLE", kUnset},  // the pane
                      {"COMSPEC", kUnset}};
        for (const auto& [name, value] : options.env) launch.env[name] = value;
        // The pane stays open after the door's end, for reading.
        const std::string door = ShellCommand(launch, gallery_.Path("stderr"), gallery_.Path("exit")) +
                                 (options.after.empty() ? "" : "; " + options.after) + "; sleep 600";
        started_ = tmux_.Start(options.before.empty() ? door : options.before + "; " + door);
    }
    TmuxDoor(const TmuxDoor&) = delete;
    TmuxDoor& operator=(const TmuxDoor&) = delete;

    bool Started() const { return started_; }
    TcpCaller& caller() { return caller_; }
    const std::string& Dir() const { return gallery_.root(); }

    // The pane as tmux gives it.
    std::string Pane() const { return tmux_.Capture(); }
    // The pane's 25 rows as UTF-8 text, trailing blanks removed.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows = Lines(Pane());
        rows.resize(25);
        for (std::string& r : rows) r = TrimRight(r);
        return rows;
    }
    std::string Screen() const {
        std::string text;
        for (const std::string& r : Rows()) text += r + "\n";
        return text;
    }
    // Row y (1-25).
    std::string Row(int y) const { return y >= 1 && y <= 25 ? Rows()[static_cast<std::size_t>(y - 1)] : ""; }
    // The door's output window, rows 1-23, as the sysop sees it.
    std::vector<std::string> Window() const {
        std::vector<std::string> rows = Rows();
        rows.resize(23);
        return rows;
    }
    bool WaitForScreen(const std::string& text, int timeout_ms = 10000) const {
        return WaitFor([&] { return Screen().find(text) != std::string::npos; }, timeout_ms);
    }
    bool WaitForRow(int y, const std::string& text, int timeout_ms = 10000) const {
        return WaitFor([&] { return Row(y).find(text) != std::string::npos; }, timeout_ms);
    }

    // The caller's screen: what the caller received so far, run through the
    // door's own ANSI emulation by halvex-render (23 rows, as the door's window).
    std::vector<std::string> CallerWindow() {
        const std::string path = gallery_.Write("received.bin", caller_.Received());
        std::vector<std::string> rows = Lines(Output(std::string(HALVEX_RENDER_BIN) + " " + path));
        rows.resize(23);
        for (std::string& r : rows) r = TrimRight(r);
        return rows;
    }
    bool CallerReceivedText(const std::string& text, int timeout_ms = 10000) {
        return WaitFor([&] { return caller_.Received().find(text) != std::string::npos; }, timeout_ms);
    }

    // tmux key names (F10, M-d, Escape, Home); Type sends the text literally.
    void Press(const std::string& key) const { tmux_.Press(key); }
    void Type(const std::string& text) const { tmux_.Type(text); }

    // The door's process id (the child of the pane's shell), 0 if not found.
    int DoorPid() const {
        const std::string pane = tmux_.PanePid();
        std::ifstream children("/proc/" + pane + "/task/" + pane + "/children");
        int pid = 0;
        children >> pid;
        return pid;
    }

    // The door's exit code once it has ended; -1 if not within the time.
    int WaitForExit(int timeout_ms = 10000) const {
        if (!WaitFor([&] { return gallery_.Exists("exit"); }, timeout_ms)) return -1;
        int code = -1;
        std::ifstream(gallery_.Path("exit")) >> code;
        return code;
    }
    std::string Stderr() const { return gallery_.Read("stderr"); }

private:
    // In this order: the caller listens before the door is started, and the
    // tmux server (with the door) ends before its directory goes and the
    // caller's socket closes.
    TcpCaller caller_;
    ScratchDir gallery_{"halvex-e2e-tmux"};
    TmuxServer tmux_;
    bool started_ = false;
};

}  // namespace test_support
