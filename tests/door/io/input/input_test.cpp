// Waiting for a key: what DoorReadKey returns, when the idle and time limits
// end the door, and what the sysop's keys do inside a wait. The virtual
// clock starts at noon and moves only while the door waits.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "door_fixture.h"
#include "support/by_name.h"

namespace {

using namespace door_test;

constexpr const char* kIdleMessage = "Keyboard input time has expired!";
constexpr const char* kTimeMessage = "Sorry, your time has expired!";
constexpr uint64_t kEndingPauseMs = 1000;
// An ending falls due at its second; the slack allows a clock tick more.
constexpr uint64_t kTickSlackMs = 60;

void ExpectEndedAt(const Outcome& out, uint64_t due_ms, uint64_t pause_ms) {
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_GE(out.end_ms, due_ms + pause_ms);
    EXPECT_LE(out.end_ms, due_ms + pause_ms + kTickSlackMs);
}

// ---------------------------------------------------------------------------
// The idle limit and the status refresh of a silent wait.

struct IdleCase {
    uint64_t key_at_ms;
    bool key_returned;  // else the idle limit ended the door first
};

std::string RowName(const IdleCase& c) { return "KeyAt" + std::to_string(c.key_at_ms) + "ms"; }

class IdleLimit : public testing::TestWithParam<IdleCase> {};

TEST_P(IdleLimit, EndsAfterTheThirdPeriodOfJustOverAMinute) {
    BootDoor({});
    pc::test::PushKeyAt(GetParam().key_at_ms, 'x');
    Outcome out = ReadKeys(1);
    if (GetParam().key_returned) {
        EXPECT_FALSE(out.ended);
        EXPECT_EQ(out.keys, std::vector<int>{'x'});
    } else {
        ExpectEndedAt(out, 183'000, kEndingPauseMs);
        EXPECT_TRUE(ScreenShows(kIdleMessage)) << OutputWindowText();
        EXPECT_FALSE(ScreenShows(kTimeMessage));
    }
}

INSTANTIATE_TEST_SUITE_P(Input, IdleLimit,
                         testing::Values(IdleCase{179'900, true}, IdleCase{182'500, true}, IdleCase{183'500, false},
                                         IdleCase{400'000, false}),
                         test_support::ByName);

struct RefreshCase {
    uint64_t key_at_ms;
    const char* time_on_shown;
};

std::string RowName(const RefreshCase& c) { return "KeyAt" + std::to_string(c.key_at_ms) + "ms"; }

class StatusRefresh : public testing::TestWithParam<RefreshCase> {};

// The key ends the wait without drawing, so the status area shows what the
// last refresh of the silent wait drew.
TEST_P(StatusRefresh, IsDrawnAgainAfterSixtyToSixtyOneSeconds) {
    BootDoor({});
    pc::test::PushKeyAt(GetParam().key_at_ms, 'x');
    Outcome out = ReadKeys(1);
    ASSERT_FALSE(out.ended);
    EXPECT_EQ(TimeShown(24), GetParam().time_on_shown);
}

INSTANTIATE_TEST_SUITE_P(Input, StatusRefresh,
                         testing::Values(RefreshCase{59'000, "  0"}, RefreshCase{60'900, "  0"},
                                         RefreshCase{61'200, "  1"}, RefreshCase{121'900, "  1"},
                                         RefreshCase{122'200, "  2"}),
                         test_support::ByName);

// An idle door sleeps until something is due, not from clock tick to clock
// tick: a silent wait wakes for the ends of its three idle periods, for each
// minute of MinutesOn (when the time left can fall) and for the ending's
// pause, and still ends on time.
struct SilentCase {
    const char* name;
    int32_t baud;
    int32_t started_seconds_ago;
    std::map<std::string, std::string> env;
};

class SilentWait : public testing::TestWithParam<SilentCase> {};

TEST_P(SilentWait, WakesOnlyWhenALimitCanChange) {
    const SilentCase& c = GetParam();
    BootDoor({.baud = c.baud, .started_seconds_ago = c.started_seconds_ago, .env = c.env});
    const int sleeps_before = pc::test::Sleeps();
    Outcome out = ReadKeys(1);
    ExpectEndedAt(out, 183'000, kEndingPauseMs);
    EXPECT_TRUE(ScreenShows(kIdleMessage)) << OutputWindowText();
    EXPECT_LE(pc::test::Sleeps() - sleeps_before, 3 + 3 + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Input, SilentWait,
    testing::Values(SilentCase{"local", 0, 0, {}}, SilentCase{"remote_minutes_between_periods", 38400, 30, {}},
                    SilentCase{"remote_on_a_telnet_line", 38400, 0, {{"HALVEX_COM1", "tcp:bbs.example:23"}}}),
    test_support::ByName);

// ---------------------------------------------------------------------------
// The time limit.

struct TimeCase {
    int16_t minutes_left;
    int32_t started_seconds_ago;
    uint64_t due_ms;
};

std::string RowName(const TimeCase& c) {
    return std::to_string(c.minutes_left) + "MinutesLeftStarted" + std::to_string(c.started_seconds_ago) + "sAgo";
}

class TimeLimit : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeLimit, EndsTheDoorWhenTimeLeftDropsBelowOne) {
    const TimeCase& c = GetParam();
    BootDoor({.minutes_left = c.minutes_left, .started_seconds_ago = c.started_seconds_ago});
    Outcome out = ReadKeys(1);
    ExpectEndedAt(out, c.due_ms, kEndingPauseMs);
    EXPECT_TRUE(ScreenShows(kTimeMessage)) << OutputWindowText();
    EXPECT_FALSE(ScreenShows(kIdleMessage));
}

INSTANTIATE_TEST_SUITE_P(Input, TimeLimit,
                         testing::Values(TimeCase{2, 0, 120'000}, TimeCase{1, 30, 30'000}, TimeCase{0, 0, 0},
                                         TimeCase{-5, 0, 0}),
                         test_support::ByName);

TEST(EndingMessage, IsYellowOnBlackAfterAnEmptyLine) {
    BootDoor({.minutes_left = 0});
    ReadKeys(1);
    EXPECT_EQ(TrimRight(pc::test::ScreenRow(1)), "");
    EXPECT_EQ(TrimRight(pc::test::ScreenRow(2)), kTimeMessage);
    EXPECT_EQ(pc::test::ScreenAttr(1, 2), 0x0E);
}

TEST(BothLimits, FallingDueInOnePassEndForInactivity) {
    // Four minutes on are reached at 12:03:03, the very second the third idle
    // period ends.
    BootDoor({.minutes_left = 4, .started_seconds_ago = 57});
    Outcome out = ReadKeys(1);
    ExpectEndedAt(out, 183'000, kEndingPauseMs);
    EXPECT_TRUE(ScreenShows(kIdleMessage)) << OutputWindowText();
    EXPECT_FALSE(ScreenShows(kTimeMessage));
}

// Keys already waiting are returned without a time check or an idle count:
// a caller whose time is up still gets the keys typed before the wait.
TEST(TypedAhead, KeysAreReturnedAtOnceEvenWithNoTimeLeft) {
    BootDoor({.minutes_left = 0});
    pc::test::PushKeys("a\r");
    std::vector<int> keys;
    uint64_t after_keys_ms = 0;
    int code = pc::test::Run([&] {
        keys.push_back(DoorReadKey());
        keys.push_back(DoorReadKey());
        after_keys_ms = pc::PcMillis();
        DoorReadKey();
    });
    EXPECT_EQ(keys, (std::vector<int>{'a', '\r'}));
    EXPECT_LT(after_keys_ms, 5u);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ScreenShows(kTimeMessage));
}

TEST(LocalKeys, ControlCharactersComeBackAsTheyAre) {
    BootDoor({});
    for (uint8_t c : {uint8_t{3}, uint8_t{8}, uint8_t{27}, uint8_t{255}}) pc::test::PushKey(c);
    Outcome out = ReadKeys(4);
    EXPECT_EQ(out.keys, (std::vector<int>{3, 8, 27, 255}));
}

// ---------------------------------------------------------------------------
// The sysop's keys.

TEST(SysopF6, WithFourMinutesLeftEndsTheDoorAtTheNextTimeCheck) {
    BootDoor({.minutes_left = 4});
    pc::test::PushKeyAt(5'000, 0, kF6);
    Outcome out = ReadKeys(1);
    ExpectEndedAt(out, 5'000, kEndingPauseMs);
    EXPECT_EQ(DoorSession.MinutesLeft, -1);
    EXPECT_EQ(TimeShown(25), " -1");
    EXPECT_TRUE(ScreenShows(kTimeMessage)) << OutputWindowText();
}

struct TimeKeyCase {
    uint8_t scan;
    int16_t minutes_left_before;
    int16_t minutes_left_after;
    const char* time_left_shown;
};

std::string RowName(const TimeKeyCase& c) {
    return std::string(c.scan == kF6 ? "F6" : "F7") + "From" + std::to_string(c.minutes_left_before);
}

class SysopTimeKeys : public testing::TestWithParam<TimeKeyCase> {};

TEST_P(SysopTimeKeys, ChangeTheMinutesAndTheStatusArea) {
    const TimeKeyCase& c = GetParam();
    BootDoor({.minutes_left = c.minutes_left_before});
    pc::test::PushKey(0, c.scan);
    pc::test::PushKey('x');
    Outcome out = ReadKeys(1);
    EXPECT_EQ(out.keys, std::vector<int>{'x'});  // the sysop key is never returned
    EXPECT_EQ(DoorSession.MinutesLeft, c.minutes_left_after);
    EXPECT_EQ(TimeShown(25), c.time_left_shown);
}

INSTANTIATE_TEST_SUITE_P(Input, SysopTimeKeys,
                         testing::Values(TimeKeyCase{kF6, 60, 55, " 55"}, TimeKeyCase{kF7, 60, 65, " 65"},
                                         TimeKeyCase{kF6, 3, -2, " -2"},
                                         // At the ends of the 16-bit count the minutes stay put
                                         // instead of wrapping round to the other end.
                                         TimeKeyCase{kF7, 32765, 32767, "999"},
                                         TimeKeyCase{kF6, -32766, -32768, "-99"}),
                         test_support::ByName);

TEST(SysopF9, EndsTheDoorAtOnceWithoutAMessage) {
    BootDoor({});
    pc::test::PushKeyAt(10'000, 0, kF9);
    Outcome out = ReadKeys(1);
    ExpectEndedAt(out, 10'000, 0);
    EXPECT_EQ(OutputWindowText(), std::string(23, '\n'));
}

TEST(SysopHome, TogglesTheKeyHelpPage) {
    BootDoor({});
    pc::test::PushKey(0, kHome);
    pc::test::PushKey('x');
    ReadKeys(1);
    EXPECT_EQ(StatusLine.StatusHelpShown, 1);
    EXPECT_EQ(TrimRight(pc::test::ScreenRow(24)).substr(0, 20), " [F6] Take 5 Minutes");
    // An F6 on the help page keeps the help page.
    pc::test::PushKey(0, kF6);
    pc::test::PushKey(0, kHome);
    pc::test::PushKey('y');
    Outcome out = ReadKeys(1);
    EXPECT_EQ(out.keys, std::vector<int>{'y'});
    EXPECT_EQ(StatusLine.StatusHelpShown, 0);
    EXPECT_EQ(pc::test::ScreenRow(24).substr(0, 13), " Jane Caller ");
    EXPECT_EQ(pc::test::ScreenRow(24).find("[F6]"), std::string::npos);
}

// Extended keys that are not sysop keys do nothing, but like every sysop key
// they start the wait afresh: the idle count begins again from the key.
struct IgnoredKey {
    const char* name;
    uint8_t scan;
};

class IgnoredKeys : public testing::TestWithParam<IgnoredKey> {};

TEST_P(IgnoredKeys, RestartTheWaitAndAreNeverReturned) {
    BootDoor({});
    Chat.ChatActive = GetParam().scan == kF10;  // F10 during a chat is one of them
    pc::test::PushKeyAt(100'000, 0, GetParam().scan);
    Outcome out = ReadKeys(1);
    EXPECT_TRUE(out.keys.empty());
    ExpectEndedAt(out, 100'000 + 183'000, kEndingPauseMs);
    EXPECT_EQ(DoorSession.MinutesLeft, 60);
    EXPECT_EQ(StatusLine.StatusHelpShown, 0);
}

INSTANTIATE_TEST_SUITE_P(Input, IgnoredKeys,
                         testing::Values(IgnoredKey{"F1", 0x3B}, IgnoredKey{"F8", 0x42}, IgnoredKey{"Up", 0x48},
                                         IgnoredKey{"PgUp", 0x49}, IgnoredKey{"AltX", 0x2D},
                                         IgnoredKey{"F10InAChat", kF10}),
                         test_support::ByName);

TEST(SysopF10, RunsAChatThatTheSysopEndsWithEsc) {
    BootDoor({});
    pc::test::PushKey(0, kF10);
    pc::test::PushKeys(
        "hi\x1b"
        "x");
    Outcome out = ReadKeys(1);
    // The chat took "hi" and the ESC; the wait carries on with the next key.
    EXPECT_EQ(out.keys, std::vector<int>{'x'});
    EXPECT_EQ(Chat.ChatActive, 0);
}

TEST(SysopAltD, RunsTheCommandInterpreterAndCarriesOn) {
    BootDoor({.env = {{"COMSPEC", "C:\\COMMAND.COM"}}});
    std::vector<std::string> ran;
    pc::test::SetProgramRunner([&](const std::string& program, const std::string&) {
        ran.push_back(program);
        return uint16_t{0};
    });
    pc::test::PushKey(0, kAltD);
    pc::test::PushKey('x');
    Outcome out = ReadKeys(1);
    EXPECT_EQ(out.keys, std::vector<int>{'x'});
    EXPECT_EQ(ran, std::vector<std::string>{"C:\\COMMAND.COM"});
}

// ---------------------------------------------------------------------------
// Minutes on and midnight.

struct MinutesCase {
    uint32_t boot_seconds;
    int32_t started_seconds_ago;
    uint64_t advance_ms;
    int16_t minutes_on;
};

std::string RowName(const MinutesCase& c) {
    return "Boot" + std::to_string(c.boot_seconds) + "sStarted" + std::to_string(c.started_seconds_ago) + "sAgoAfter" +
           std::to_string(c.advance_ms) + "ms";
}

class MinutesOnClock : public testing::TestWithParam<MinutesCase> {};

TEST_P(MinutesOnClock, CountsWholeMinutesAcrossMidnight) {
    const MinutesCase& c = GetParam();
    BootDoor({.started_seconds_ago = c.started_seconds_ago, .boot_seconds = c.boot_seconds});
    pc::test::AdvanceMs(c.advance_ms);
    EXPECT_EQ(MinutesOn(), c.minutes_on);
    EXPECT_EQ(TimeLeft(), 60 - c.minutes_on);
}

INSTANTIATE_TEST_SUITE_P(Input, MinutesOnClock,
                         testing::Values(MinutesCase{kNoon, 0, 59'990, 0}, MinutesCase{kNoon, 0, 60'000, 1},
                                         // 23:59:30 to 00:01:10: 100 seconds.
                                         MinutesCase{86'370, 0, 100'000, 1}, MinutesCase{86'370, 3'600, 100'000, 61},
                                         MinutesCase{86'399, 0, 1'000, 0}),
                         test_support::ByName);

TEST(Midnight, AWaitAcrossMidnightEndsForInactivityOnTime) {
    BootDoor({.boot_seconds = 86'370});  // 23:59:30
    pc::test::PushKeyAt(600'000, 'z');   // a door that never ends returns this
    Outcome out = ReadKeys(1);
    ExpectEndedAt(out, 183'000, kEndingPauseMs);
    EXPECT_TRUE(ScreenShows(kIdleMessage)) << OutputWindowText();
    EXPECT_EQ(TimeShown(24), "  3");
    EXPECT_EQ(TimeShown(25), " 57");
}

}  // namespace
