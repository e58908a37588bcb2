// Waiting for a remote caller: the caller's bytes beside the console's keys,
// the carrier test, and the endings as the caller sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_fixture.h"
#include "platform/test/test_line.h"
#include "support/by_name.h"

namespace {

using namespace door_test;

constexpr int kCom = 1;
const Session kRemote{.baud = 2400};

TEST(RemoteInput, TheConsoleWinsWhenBothSidesHaveAKey) {
    BootDoor(kRemote);
    pc::test::CallerSends(kCom, "c");
    pc::test::PushKey('k');
    pc::test::AdvanceMs(10);  // the caller's byte reaches the receive ring
    Outcome out = ReadKeys(2);
    EXPECT_EQ(out.keys, (std::vector<int>{'k', 'c'}));
}

// Bytes 0-255 arrive untranslated, one per call: a NUL is 0. (XON and XOFF
// belong to the flow control; cursor keys and CR LF are folded, as
// caller_keys_test shows.)
TEST(RemoteInput, CallerBytesComeBackExactlyAsSent) {
    BootDoor(kRemote);
    const std::string bytes("\0\x1b\xff\r\x80[A", 7);
    pc::test::CallerSends(kCom, bytes);
    Outcome out = ReadKeys(static_cast<int>(bytes.size()));
    EXPECT_EQ(out.keys, (std::vector<int>{0, 27, 255, 13, 128, '[', 'A'}));
}

TEST(RemoteInput, ACallersByteEndsASilentWait) {
    BootDoor(kRemote);
    pc::test::CallerSendsAt(kCom, 30'000, "q");
    Outcome out = ReadKeys(1);
    ASSERT_FALSE(out.ended);
    EXPECT_EQ(out.keys, std::vector<int>{'q'});
    EXPECT_GE(out.end_ms, 30'000u);
    EXPECT_LE(out.end_ms, 30'000u + 60);
}

// A caller's key reaches the door as soon as the line knows it is the whole
// burst: on a socket, a pipe or a descriptor the host's read says so, and the
// key is returned the moment it arrives; a serial device keeps the UART's
// character timeout (held short on an unpaced line), and a paced line its
// real one of four characters at the line's rate.
struct KeyArrivalCase {
    const char* name;
    const char* line;
    int32_t baud;
    uint64_t earliest_ms;  // after the key arrived
    uint64_t latest_ms;
};

class KeyArrival : public testing::TestWithParam<KeyArrivalCase> {};

TEST_P(KeyArrival, ReachesTheDoorAtOnceUnlessTheLineHasACharacterTimeout) {
    const KeyArrivalCase& c = GetParam();
    BootDoor({.baud = c.baud, .env = {{"HALVEX_COM1", c.line}}});
    constexpr uint64_t kArrivesMs = 30'000;
    pc::test::CallerSendsAt(kCom, kArrivesMs, "q");
    Outcome out = ReadKeys(1);
    ASSERT_FALSE(out.ended);
    EXPECT_EQ(out.keys, std::vector<int>{'q'});
    EXPECT_GE(out.end_ms, kArrivesMs + c.earliest_ms);
    EXPECT_LE(out.end_ms, kArrivesMs + c.latest_ms);
}

INSTANTIATE_TEST_SUITE_P(Input, KeyArrival,
                         testing::Values(KeyArrivalCase{"telnet_socket", "tcp:bbs.example:23", 38400, 0, 0},
                                         KeyArrivalCase{"inherited_descriptor", "fd:7,raw", 38400, 0, 0},
                                         KeyArrivalCase{"stdio_at_2400", "stdio", 2400, 0, 0},
                                         KeyArrivalCase{"serial_device", "/dev/ttyS0", 38400, 1, 2},
                                         // Four characters of ten bits at 2400 bps: 16.7 ms.
                                         KeyArrivalCase{"paced_line", "stdio,pace", 2400, 16, 18}),
                         test_support::ByName);

TEST(RemoteInput, ALocalSessionNeverReadsTheLine) {
    BootDoor({});
    ComOpen(1);  // even with a port open, a local session does not look at it
    pc::test::CallerSends(kCom, "c");
    pc::test::SetCarrier(kCom, false);
    pc::test::PushKeyAt(5'000, 'k');
    Outcome out = ReadKeys(1);
    EXPECT_FALSE(out.ended);
    EXPECT_EQ(out.keys, std::vector<int>{'k'});
}

TEST(Carrier, LostBeforeAWaitEndsTheDoorAtOnceWithoutAMessage) {
    BootDoor(kRemote);
    pc::test::SetCarrier(kCom, false);
    pc::test::CallerSends(kCom, "x");  // not even a waiting byte is taken
    Outcome out = ReadKeys(1);
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_TRUE(out.keys.empty());
    EXPECT_LT(out.end_ms, 100u);
    EXPECT_EQ(OutputWindowText(), std::string(23, '\n'));
}

TEST(Carrier, IsTestedAgainAtTheStartOfEveryWait) {
    BootDoor(kRemote);
    pc::test::CallerSends(kCom, "ab");
    std::vector<int> keys;
    int code = pc::test::Run([&] {
        keys.push_back(DoorReadKey());
        pc::test::SetCarrier(kCom, false);  // the caller hangs up after one key
        keys.push_back(DoorReadKey());
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(keys, std::vector<int>{'a'});
}

// A sysop key starts a new wait, and with it a new carrier test: here the
// caller hangs up while the sysop is in the shell.
TEST(Carrier, IsTestedAgainAfterASysopKey) {
    BootDoor({.baud = 2400, .env = {{"COMSPEC", "C:\\COMMAND.COM"}}});
    pc::test::SetProgramRunner([](const std::string&, const std::string&) {
        pc::test::SetCarrier(kCom, false);
        return uint16_t{0};
    });
    pc::test::PushKey(0, kAltD);
    pc::test::PushKey('x');
    Outcome out = ReadKeys(1);
    EXPECT_TRUE(out.ended);
    EXPECT_TRUE(out.keys.empty());
}

struct EndingCase {
    const char* name;
    Session session;
    const char* message;
};

class RemoteEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(RemoteEnding, TheCallerGetsTheMessageInYellow) {
    BootDoor(GetParam().session);
    Outcome out = ReadKeys(1);
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.exit_code, 0);
    std::string sent = pc::test::CallerReceived(kCom);
    EXPECT_NE(sent.find(std::string("\x1b[0;1;33;40m") + "\x1b[0;37;40m\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find(std::string(GetParam().message) + "\x1b[0;37;40m\r\n"), std::string::npos) << sent;
    EXPECT_TRUE(ScreenShows(GetParam().message));
}

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Input, RemoteEnding,
    testing::Values(EndingCase{"Idle", {.baud = 2400}, "Keyboard input time has expired!"},
                    EndingCase{"Time", {.baud = 115200, .minutes_left = 1}, "Sorry, your time has expired!"}),
    test_support::ByName);

}  // namespace
