// The one way a test brings the door up inside the test program: a fresh
// machine (on the test back-end, or on a host of the test's own), the
// door's state as a fresh start has it, a scratch directory as drive D:,
// the session record as the start-up fills it in, and the screen as the
// start-up lays it out. Each step is its own call, so a test takes as much
// of the start-up as it means to test on top of:
//
//   test_support::BootDoor({.drive_d = tree.root(), .share = "off"});
//   test_support::SetCaller({.user_name = "Jane Caller", .baud = 2400, .com_port = 1, .open_line = true});
//   test_support::LayOutScreen();
//
// or derives its fixture from test_support::DoorTest.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "door/console/status.h"
#include "door/io/current_attr.h"
#include "door/io/serial.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "scratch_dir.h"
#include "test_machine.h"
#include "viewer/door_state.h"
#include "viewer/music.h"

namespace test_support {

namespace door_test_detail {
// A port the last test left open is given back on its own machine, before
// the new one replaces it (ResetDoorState does not close it: that would
// drive the new machine's UART). That machine may end as it closes (its
// caller gone on a hangup line): its end is no concern of the next test.
inline void CloseLastPort() {
    if (!SerialDriver.PortOpen) return;
    try {
        ComClose();
    } catch (const pc::Halted&) {
    }
}
inline void AfterBoot(const Machine& m) {
    ResetDoorState();
    if (m.music) MusicInit();
}
}  // namespace door_test_detail

// A fresh machine on the test back-end and the door's state as a fresh
// start of the program has it.
inline void BootDoor(const Machine& m = {}) {
    door_test_detail::CloseLastPort();
    pc::test::Boot(OptionsOf(m));
    door_test_detail::AfterBoot(m);
}

// The same on a host of the test's own (a clock that moves only when the
// door waits, the host's real lines or its sound), booted with the machine
// options given; of m only music counts, the host answers for the rest.
// The last port is not closed here: a test on the host's real lines gives
// them back itself (ComClose, pc::detail::ShutdownDevices), and closing a
// port whose devices are shut down would wait on a line that is gone.
inline void BootDoorOn(std::unique_ptr<pc::Host> host, const pc::detail::BootOptions& boot = {},
                       const Machine& m = {}) {
    pc::detail::Boot(std::move(host), boot);
    door_test_detail::AfterBoot(m);
}

inline StartTimeOfDay TimeOfDay(uint32_t seconds_since_midnight) {
    const uint32_t s = seconds_since_midnight % 86'400;
    return {static_cast<uint16_t>(s / 3600), static_cast<uint16_t>(s / 60 % 60), static_cast<uint16_t>(s % 60)};
}

// The session record's fields as the start-up fills them in from the drop
// file; a field left unset keeps what ResetDoorState gave it.
struct Caller {
    std::optional<std::string> user_name{};
    std::optional<std::string> first_name{};
    std::optional<std::string> bbs_name{};
    std::optional<std::string> program_title{};
    std::optional<int16_t> security{};
    std::optional<int16_t> minutes_left{};
    std::optional<bool> ansi{};
    std::optional<int32_t> baud{};
    std::optional<int16_t> com_port{};
    std::optional<uint16_t> video_segment{};
    std::optional<uint32_t> started_at{};  // StartTime, seconds since midnight
    // Opens the caller's port (com_port) at the rate (baud), 8N1, as the
    // start-up does for a remote caller; needs a running machine.
    bool open_line = false;
};

inline void SetCaller(const Caller& c) {
    if (c.user_name) DoorSession.UserName = *c.user_name;
    if (c.first_name) DoorSession.FirstName = *c.first_name;
    if (c.bbs_name) DoorSession.BbsName = *c.bbs_name;
    if (c.program_title) DoorSession.ProgramTitle = *c.program_title;
    if (c.security) DoorSession.SecurityLevel = *c.security;
    if (c.minutes_left) DoorSession.MinutesLeft = *c.minutes_left;
    if (c.ansi) DoorSession.AnsiEnabled = *c.ansi ? 1 : 0;
    if (c.baud) DoorSession.BaudRate = *c.baud;
    if (c.com_port) DoorSession.ComPort = *c.com_port;
    if (c.video_segment) DoorSession.VideoSegment = *c.video_segment;
    if (c.started_at) DoorSession.StartTime = TimeOfDay(*c.started_at);
    if (c.open_line) {
        ComOpen(DoorSession.ComPort);
        ComSetParams(DoorSession.BaudRate, 8, 0, 1);
    }
}

// The screen as the door's start-up leaves it: attribute 07h, the output
// window rows 1-23 cleared and the status area drawn. With take_over, the
// console is taken over first and cleared whole (rows 24-25 too), as a
// door that has not drawn anything yet finds it.
struct Screen {
    bool take_over = false;
};

inline void LayOutScreen(const Screen& s = {}) {
    if (s.take_over) {
        pc::ConTakeOver();
        CurrentAttr = 0x07;
        pc::ConWindow(1, 1, 80, 25);
    }
    CurrentAttr = 0x07;
    pc::ConClrScr();
    pc::ConWindow(1, 1, 80, 23);
    DrawStatusLine(true);
}

// A GoogleTest fixture whose every test starts on a door booted with the
// defaults and a scratch directory of its own as drive D:; a test that
// needs other settings boots again with its own (drive.root() as drive_d).
class DoorTest : public testing::Test {
protected:
    void SetUp() override { BootDoor({.drive_d = drive.root()}); }
    ScratchDir drive{"halvex-door-test"};
};

}  // namespace test_support
