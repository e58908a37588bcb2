// The real halvex-viewer in a tmux pane of 80 x 25, the pane being the
// sysop's terminal: the test presses the sysop's keys with `tmux send-keys`,
// reads the pane with `tmux capture-pane`, and plays a remote caller on a
// loopback TCP connection that the door dials (HALVEX_COM1=tcp:...,raw).
// Each door gets its own tmux server, which the test ends afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/door_sys.h"
#include "support/tcp_caller.h"
#include "support/text.h"
#include "support/tmux.h"
#include "support/wait.h"

namespace e2e_keys {

namespace fs = std::filesystem;

using test_support::Output;
using test_support::TmuxAvailable;
using test_support::WaitFor;
using Caller = test_support::TcpCaller;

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
        test_support::WriteDoorSys(dir_ + "/DOOR.SYS", {.minutes_left = options.minutes_left});
        std::string door = "cd " + dir_ + " && env TERM=" + options.term +
                           " HALVEX_COM1=tcp:127.0.0.1:" + std::to_string(caller_.port()) +
                           ",raw HALVEX_SOUND=none HALVEX_NUMLOCK=off HALVEX_TIMESCALE=" +
                           std::to_string(options.timescale) + " " + HALVEX_VIEWER_BIN +
                           " door.cfg 2>" + dir_ + "/stderr; echo $? >" + dir_ + "/exit.tmp; mv " + dir_ +
                           "/exit.tmp " + dir_ + "/exit; sleep 600";
        started_ = tmux_.Start(door);
    }
    ~TmuxDoor() {
        tmux_.Kill();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    TmuxDoor(const TmuxDoor&) = delete;
    TmuxDoor& operator=(const TmuxDoor&) = delete;

    bool Started() const { return started_; }
    Caller& caller() { return caller_; }

    // The pane's 25 rows as text (UTF-8), one per line.
    std::string Screen() { return tmux_.Capture(); }
    std::vector<std::string> Rows() { return test_support::Lines(Screen()); }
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
    void Press(const std::string& key) { tmux_.Press(key); }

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
    // Declared first: the caller listens before the door is started, and the
    // tmux server (with the door) ends before the caller's socket closes.
    Caller caller_;
    test_support::TmuxServer tmux_;
    std::string dir_;
    bool started_ = false;
};

}  // namespace e2e_keys
