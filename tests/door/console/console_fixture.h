// Shared set-up for the sysop console tests: a door screen as the start-up
// leaves it (output window rows 1-23, attribute 07h, status area drawn),
// without reading any configuration or drop file.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/console/chat.h"
#include "door/console/screen_save.h"
#include "door/console/status.h"
#include "door/io/dual_output.h"
#include "door/io/local_ansi.h"
#include "door/io/serial.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "support/door_test.h"
#include "viewer/door_state.h"

namespace console_test {

constexpr char kEsc = '\x1b';

inline std::string Sgr(uint8_t attr) { return AnsiColorCode(attr).str(); }

constexpr int kCom = 1;

// Boots a fresh machine and lays the screen out as the door's start-up does;
// with a rate, the caller is on COM1 (the test back-end's in-memory line).
inline void BootDoorScreen(pc::test::Options options = {}, int32_t baud = 0) {
    test_support::BootDoor({.options = options});
    test_support::SetCaller({.user_name = "Test Caller",
                             .program_title = "Halvex Online ANSI Viewer v3.3",
                             .baud = baud,
                             .com_port = static_cast<int16_t>(baud != 0 ? kCom : 0),
                             .video_segment = options.video_mode == 7 ? pc::kMonoVideoSegment : pc::kColorVideoSegment,
                             .started_at = options.start_seconds_since_midnight,
                             .open_line = baud != 0});
    test_support::LayOutScreen({.take_over = true});
}

inline uint8_t* Video() { return pc::VideoMemory(DoorSession.VideoSegment); }

// The whole 80 x 25 screen, character and attribute per cell.
inline std::vector<uint8_t> Snapshot() {
    const uint8_t* video = Video();
    return std::vector<uint8_t>(video, video + pc::kScreenBytes);
}

inline std::size_t Offset(int x, int y) { return static_cast<std::size_t>(((y - 1) * 80 + (x - 1)) * 2); }

// A saved screen built cell by cell: every cell the character in the
// attribute, until SetCell changes one.
inline ScreenImage BlankImage(uint8_t character = ' ', uint8_t attr = 0x07) {
    ScreenImage image;
    for (std::size_t i = 0; i < sizeof image.bytes; i += 2) {
        image.bytes[i] = character;
        image.bytes[i + 1] = attr;
    }
    return image;
}

inline void SetCell(ScreenImage& image, int x, int y, uint8_t character, uint8_t attr) {
    image.bytes[Offset(x, y)] = character;
    image.bytes[Offset(x, y) + 1] = attr;
}

// Compares two screens cell by cell over rows first_row..last_row, skipping
// columns 79-80 of row 23 (which a re-send always leaves blank); reports the
// first differing cell.
inline ::testing::AssertionResult SameCells(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual,
                                            int first_row = 1, int last_row = 25) {
    for (int y = first_row; y <= last_row; ++y)
        for (int x = 1; x <= 80; ++x) {
            if (y == 23 && x >= 79) continue;
            const std::size_t at = Offset(x, y);
            if (expected[at] != actual[at] || expected[at + 1] != actual[at + 1])
                return ::testing::AssertionFailure()
                       << "cell (" << x << "," << y << "): expected char " << int(expected[at]) << " attr "
                       << int(expected[at + 1]) << ", got char " << int(actual[at]) << " attr " << int(actual[at + 1]);
        }
    return ::testing::AssertionSuccess();
}

// Types keys one millisecond apart, after those typed before, so that a long
// run never overflows the 64-key keyboard buffer.
struct Typist {
    uint64_t at_ms = 10;
    void Key(uint8_t character, uint8_t scan_code = 0) { pc::test::PushKeyAt(at_ms++, character, scan_code); }
    void Keys(const std::string& text) {
        for (char c : text) Key(static_cast<uint8_t>(c));
    }
};

// Draws a screen of text in several colours through the dual output, as a
// menu or a picture would have left it, and puts the cursor mid-screen.
inline void DrawBusyScreen() {
    DoorSetColor(14, 1);
    DoorWriteLn("Halvex menu: pick a category");
    for (int i = 1; i <= 21; ++i) {
        DoorSetColor(static_cast<int16_t>(i % 16), static_cast<int16_t>(i % 8));
        DoorWrite(std::string("Line ") + std::to_string(i) + " of the picture");
        DoorSetColor(7, 0);
        DoorWriteLn(" ...");
    }
    DoorSetColor(11, 4);
    DoorWrite("Choice: ");
    DoorGotoXY(9, 12);
    DoorSetColor(10, 2);
}

}  // namespace console_test
