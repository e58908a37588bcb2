// The real halvex-viewer in a tmux pane of 80 x 25 (the sysop's terminal)
// with a caller on a loopback TCP connection that the door dials
// (HALVEX_COM1=tcp:...,raw). The test presses the sysop's keys with tmux,
// reads the pane, types as the caller, and renders what the caller received
// with halvex-render to see the caller's screen. Each door has its own tmux
// server, ended with the test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// By relative path: the console benchmark uses this door too, without the
// tests' include path.
#include "../support/door_sys.h"
#include "../support/gallery_door.h"
#include "../support/tcp_caller.h"
#include "../support/text.h"
#include "../support/tmux.h"
#include "../support/wait.h"

namespace e2e_console {

using test_support::Lines;
using test_support::Output;
using test_support::TmuxAvailable;
using test_support::TrimRight;
using test_support::WaitFor;
using Caller = test_support::TcpCaller;

// The example gallery in a scratch directory with a DOOR.SYS for an ANSI
// caller at 2400 bps, and the door started on it in tmux. `env` is added to
// the door's environment; a value "-" unsets the variable. `before` is a
// shell command the pane runs first (what the sysop's terminal showed
// before the board started the door); no single quotes in it.
// `line_options` follow the caller's tcp: line in HALVEX_COM1.
class ConsoleDoor {
public:
    explicit ConsoleDoor(const std::map<std::string, std::string>& env = {}, const std::string& before = "",
                         const std::string& line_options = "raw") {
        test_support::WriteDoorSys(Dir() + "/DOOR.SYS", {});
        std::string settings = "TERM=tmux-256color HALVEX_COM1=tcp:127.0.0.1:" + std::to_string(caller_.port()) +
                               "," + line_options + " HALVEX_SOUND=none HALVEX_NUMLOCK=off";
        for (const auto& [name, value] : env) {
            if (value == "-") continue;
            settings += " " + name + "=" + value;
        }
        started_ = tmux_.Start((before.empty() ? "" : before + "; ") + gallery_.DoorCommand("-u COMSPEC " + settings));
    }
    ConsoleDoor(const ConsoleDoor&) = delete;
    ConsoleDoor& operator=(const ConsoleDoor&) = delete;

    bool Started() const { return started_; }
    Caller& caller() { return caller_; }
    const std::string& Dir() const { return gallery_.Dir(); }

    // The pane's 25 rows as UTF-8 text.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows = Lines(tmux_.Capture());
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
        const std::string path = Dir() + "/received.bin";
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
    void Press(const std::string& key) { tmux_.Press(key); }
    void Type(const std::string& text) { tmux_.Type(text); }

    // The door's process id (the child of the pane's shell), 0 if not found.
    int DoorPid() {
        const std::string pane = tmux_.PanePid();
        std::ifstream children("/proc/" + pane + "/task/" + pane + "/children");
        int pid = 0;
        children >> pid;
        return pid;
    }

    int WaitForExit(int timeout_ms = 10000) { return gallery_.WaitForExit(timeout_ms); }
    std::string Stderr() { return gallery_.Stderr(); }

private:
    // In this order: the caller listens before the door is started, and the
    // tmux server (with the door) ends before its directory goes and the
    // caller's socket closes.
    Caller caller_;
    test_support::ScratchGallery gallery_{"halvex-e2e-console"};
    test_support::TmuxServer tmux_;
    bool started_ = false;
};

}  // namespace e2e_console
