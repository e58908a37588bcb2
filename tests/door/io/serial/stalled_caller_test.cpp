// A caller who stops taking what the door sends. On a serial device every
// byte waits out its own budget, as the driver was written; on a socket,
// standard output or an inherited descriptor a caller who has taken nothing
// for as long as the idle limit is gone. And once the door's end has begun,
// no line holds the exit procedures up for more than half a second. All on
// the virtual clock: the minutes pass as the driver waits.
#include <gtest/gtest.h>

#include <string>

#include "door/io/serial.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "platform/test/test_line.h"
#include "support/by_name.h"
#include "support/door_test.h"
#include "viewer/door_state.h"

namespace {

constexpr uint64_t kIdleLimitMs = 180'000;

struct StalledRow {
    const char* line;
    bool is_gone;  // the caller counts as gone after the idle limit
};

std::string RowName(const StalledRow& row) { return row.line; }

class StalledCaller : public testing::TestWithParam<StalledRow> {};

TEST_P(StalledCaller, IsGoneAfterTheIdleLimitExceptOnASerialDevice) {
    const StalledRow& row = GetParam();
    test_support::BootDoor({.com1 = row.line});
    uint64_t carrier_lost_ms = 0;
    pc::test::Run([&] {
        ComOpen(1);
        ComSetParams(38400, 8, 0, 1);
        pc::test::SetCallerRoom(1, 0);
        const uint64_t start_ms = pc::PcMillis();
        String255 line(std::string(255, 'x'));
        while (pc::PcMillis() - start_ms < kIdleLimitMs + 20'000 && CarrierDetected()) ComSendString(line);
        if (!CarrierDetected()) carrier_lost_ms = pc::PcMillis() - start_ms;
        pc::test::SetCallerRoom(1, SIZE_MAX);
        pc::test::TakeCallerReceived(1);
        ComSendString("more");
        pc::Delay(100);
    });
    if (row.is_gone) {
        EXPECT_GE(carrier_lost_ms, kIdleLimitMs);
        EXPECT_LT(carrier_lost_ms, kIdleLimitMs + 1'000);
        EXPECT_EQ(pc::test::CallerReceived(1), "") << "sent after the caller was given up";
    } else {
        EXPECT_EQ(carrier_lost_ms, 0u);
        EXPECT_EQ(pc::test::CallerReceived(1).substr(pc::test::CallerReceived(1).size() - 4), "more");
    }
}

INSTANTIATE_TEST_SUITE_P(Serial, StalledCaller,
                         testing::Values(StalledRow{"/dev/ttyS0", false}, StalledRow{"fd:5,raw,nohangup", true},
                                         StalledRow{"stdio,nohangup", true},
                                         StalledRow{"tcp:caller.example:23,nohangup", true}),
                         test_support::ByName);

// What holds the exit procedure's colour reset up: a caller who takes
// nothing, or a CTS that stays low.
enum class Holdup { kNothingTaken, kCtsLow };

struct EndRow {
    const char* name;
    const char* line;
    Holdup holdup;
};

class EndWithAHeldLine : public testing::TestWithParam<EndRow> {};

void ExitProcedureSends() {
    ComSendString("\x1b[0;37;40m");
    ComClose();
}

TEST_P(EndWithAHeldLine, GivesTheLineHalfASecondAndSendsNothingAfter) {
    const EndRow& row = GetParam();
    test_support::BootDoor({.com1 = row.line});
    uint64_t halt_at_ms = 0;
    int code = pc::test::Run([&] {
        ComOpen(1);
        ComSetParams(38400, 8, 0, 1);
        pc::AddExitProc(ExitProcedureSends);
        if (row.holdup == Holdup::kCtsLow) {
            pc::test::SetCts(1, false);
        } else {
            // Sent until the transmitter stays busy: the next byte waits.
            pc::test::SetCallerRoom(1, 0);
            while (pc::PortIn(0x3FD) & 0x20) ComSendChar('x');
        }
        halt_at_ms = pc::PcMillis();
        pc::Halt(0);
    });
    const uint64_t ended_after_ms = pc::PcMillis() - halt_at_ms;
    EXPECT_EQ(code, 0);
    EXPECT_GE(ended_after_ms, 500u);
    EXPECT_LT(ended_after_ms, 600u);
    pc::test::TakeCallerReceived(1);
    pc::test::SetCallerRoom(1, SIZE_MAX);
    pc::test::SetCts(1, true);
    pc::Delay(100);
    EXPECT_EQ(pc::test::CallerReceived(1), "") << "the held bytes went out after all";
}

INSTANTIATE_TEST_SUITE_P(Serial, EndWithAHeldLine,
                         testing::Values(EndRow{"SocketTakingNothing", "fd:5,raw", Holdup::kNothingTaken},
                                         EndRow{"DeviceTakingNothing", "/dev/ttyS0", Holdup::kNothingTaken},
                                         EndRow{"DeviceWithCtsLow", "/dev/ttyS0", Holdup::kCtsLow}),
                         test_support::ByName);

}  // namespace
