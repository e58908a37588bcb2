// The real halvex-viewer in a tmux pane of 80 x 25, the pane being the
// sysop's terminal: the test presses the sysop's keys with `tmux send-keys`,
// reads the pane with `tmux capture-pane`, and plays a remote caller on a
// loopback TCP connection that the door dials (HALVEX_COM1=tcp:...,raw).
// Each door gets its own tmux server, which the test ends afterwards.
#pragma once

#include <string>
#include <vector>

#include "support/door_sys.h"
#include "support/gallery_door.h"
#include "support/tcp_caller.h"
#include "support/text.h"
#include "support/tmux.h"
#include "support/wait.h"

namespace e2e_keys {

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
        test_support::WriteDoorSys(gallery_.Dir() + "/DOOR.SYS", {.minutes_left = options.minutes_left});
        started_ = tmux_.Start(gallery_.DoorCommand(
            "TERM=" + options.term + " HALVEX_COM1=tcp:127.0.0.1:" + std::to_string(caller_.port()) +
            ",raw HALVEX_SOUND=none HALVEX_NUMLOCK=off HALVEX_TIMESCALE=" + std::to_string(options.timescale)));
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
    int WaitForExit(int timeout_ms = 10000) { return gallery_.WaitForExit(timeout_ms); }
    std::string Stderr() { return gallery_.Stderr(); }

private:
    // In this order: the caller listens before the door is started, and the
    // tmux server (with the door) ends before its directory goes and the
    // caller's socket closes.
    Caller caller_;
    test_support::ScratchGallery gallery_{"halvex-e2e-keys"};
    test_support::TmuxServer tmux_;
    bool started_ = false;
};

}  // namespace e2e_keys
