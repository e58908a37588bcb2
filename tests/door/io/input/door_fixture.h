// A door session on the test back-end, set up as the door's start-up leaves
// it, and a runner that reads keys until the door ends or has read enough.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "door/console/chat.h"
#include "door/console/status.h"
#include "door/io/current_attr.h"
#include "door/io/input.h"
#include "door/io/serial.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "support/text.h"
#include "support/door_test.h"
#include "viewer/door_state.h"

namespace door_test {

using test_support::TrimRight;

constexpr uint32_t kNoon = 12 * 3600;
constexpr uint8_t kF6 = 0x40, kF7 = 0x41, kF9 = 0x43, kF10 = 0x44, kHome = 0x47, kAltD = 0x20;

struct Session {
    int32_t baud = 0;
    int16_t minutes_left = 60;
    int32_t started_seconds_ago = 0;  // StartTime relative to the boot
    uint32_t boot_seconds = kNoon;    // PC time of day at boot
    std::map<std::string, std::string> env = {};
};

// The door as its start-up leaves it for the session: the fixture's steps
// with this folder's caller, Jane, on COM1 when she has a rate.
inline void BootDoor(const Session& s) {
    test_support::BootDoor({.options = {.start_seconds_since_midnight = s.boot_seconds, .env = s.env}});
    const int32_t start = (static_cast<int32_t>(s.boot_seconds) - s.started_seconds_ago + 86400) % 86400;
    test_support::SetCaller({.user_name = "Jane Caller",
                             .minutes_left = s.minutes_left,
                             .baud = s.baud,
                             .com_port = static_cast<int16_t>(s.baud != 0 ? 1 : 0),
                             .started_at = static_cast<uint32_t>(start),
                             .open_line = s.baud != 0});
    test_support::LayOutScreen();
}

struct Outcome {
    bool ended = false;  // the door ended inside DoorReadKey
    int exit_code = -1;
    std::vector<int> keys;  // what DoorReadKey returned
    uint64_t end_ms = 0;    // PC milliseconds since boot when it was over
};

// Reads up to `reads` keys (the door may end first).
inline Outcome ReadKeys(int reads, const std::function<void()>& before = {}) {
    Outcome out;
    bool finished = false;
    out.exit_code = pc::test::Run([&] {
        if (before) before();
        for (int i = 0; i < reads; ++i) out.keys.push_back(DoorReadKey());
        finished = true;
    });
    out.ended = !finished;
    out.end_ms = pc::PcMillis();
    return out;
}

// Rows 1-23 of the local screen, trimmed, joined by newlines.
inline std::string OutputWindowText() {
    std::string text;
    for (int y = 1; y <= 23; ++y) text += TrimRight(pc::test::ScreenRow(y)) + "\n";
    return text;
}

inline bool ScreenShows(const std::string& text) { return OutputWindowText().find(text) != std::string::npos; }

// The number in the status area's time field of row 24 (Time On) or 25 (Time Left).
inline std::string TimeShown(int row) { return pc::test::ScreenRow(row).substr(76, 3); }

}  // namespace door_test
