// The viewer on the test back-end: a scratch directory of list and ANSI files
// that the door's C: current directory points at, a session set up as the
// door's start-up leaves it, and readers for the local screen.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "door/console/status.h"
#include "door/io/current_attr.h"
#include "door/io/serial.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "platform/test/test_line.h"
#include "viewer/picture_lines.h"
#include "support/scratch_dir.h"
#include "support/door_test.h"
#include "support/text.h"
#include "viewer/door_state.h"

namespace viewer_test {

using test_support::TrimRight;

// A fresh directory per test, made the process's working directory before the
// machine boots, so that the door's C: starts there.
class Scratch {
public:
    Scratch() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.root()); }
    ~Scratch() { std::filesystem::current_path(old_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    void Write(const std::string& name, const std::string& bytes) const { dir_.Write(name, bytes); }
    // Lines joined with CR LF, a CR LF after the last.
    void WriteLines(const std::string& name, const std::vector<std::string>& lines) const {
        Write(name, test_support::JoinLines(lines, "\r\n"));
    }
    void Mkdir(const std::string& name) const { dir_.Mkdir(name); }
    std::string Path(const std::string& name) const { return dir_.Path(name); }
    const std::string& Dir() const { return dir_.root(); }

private:
    test_support::ScratchDir dir_{"halvex-viewer-test"};
    std::filesystem::path old_;
};

struct Caller {
    std::string first_name = "Jane";
    std::string bbs_name = "Test Board";
    int16_t security = 10;
    int16_t minutes_left = 60;
    bool ansi = true;
    uint8_t shift_state = 0;
    bool remote = false;  // a caller on COM1 at 38400 (open the line with OpenCallerLine)
    std::map<std::string, std::string> env = {};
};

inline void BootViewer(const Caller& c = {}) {
    test_support::BootDoor({.options = {.shift_state = c.shift_state, .env = c.env, .touch_advance_ns = 0}});
    test_support::SetCaller({.user_name = c.first_name + " Caller",
                             .first_name = c.first_name,
                             .bbs_name = c.bbs_name,
                             .security = c.security,
                             .minutes_left = c.minutes_left,
                             .ansi = c.ansi,
                             .started_at = 12 * 3600});
    if (c.remote) test_support::SetCaller({.baud = 38400, .com_port = 1});
    test_support::LayOutScreen();
}

// Opens COM1 for a remote session; call first in the program body.
inline void OpenCallerLine() {
    if (SerialDriver.PortOpen) ComClose();
    ComOpen(1);
    ComSetParams(38400, 8, 0, 1);
}

// What the caller has received once the UART has had time to send it all.
inline std::string CallerReceived() {
    pc::Delay(2000);
    return pc::test::TakeCallerReceived(1);
}

inline std::string Row(int y) { return TrimRight(pc::test::ScreenRow(y)); }

// Rows 1-23 trimmed, one per line.
inline std::string Window() {
    std::string text;
    for (int y = 1; y <= 23; ++y) text += Row(y) + "\n";
    return text;
}

// The column where text starts on row y, 0 when it is not there.
inline int ColumnOf(int y, const std::string& text) {
    std::size_t at = pc::test::ScreenRow(y).find(text);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

inline std::string Spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

}  // namespace viewer_test
