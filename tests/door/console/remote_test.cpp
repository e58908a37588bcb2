// The sysop console with a caller on the line: what the caller receives from
// the re-send, the chat and the shell, the caller's own bytes in a chat, and
// a caller who sends noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "console_fixture.h"
#include "door/console/shell.h"
#include "door/io/input.h"
#include "platform/test/test_line.h"
#include "support/by_name.h"

namespace {

using namespace console_test;

constexpr int32_t kBaud = 38400;
constexpr uint8_t kAltD = 0x20, kF9 = 0x43;
const std::string kSgrGrey = "\x1b[0;37;40m";
const std::string kCrLf = kSgrGrey + "\r\n";  // DoorWriteLn's line end, then the colour again

std::string After(const std::string& haystack, const std::string& needle) {
    const std::size_t at = haystack.find(needle);
    return at == std::string::npos ? std::string() : haystack.substr(at + needle.size());
}

// The caller receives 1838 cells, a colour sequence at each change of
// attribute (none for leading cells of attribute 0), and never the status rows.
struct StreamCase {
    const char* name;
    std::vector<std::pair<int, uint8_t>> cells;  // from cell (1,1) on: character, attribute
    bool ansi;
    std::string expected_head;  // what comes after the clear
    std::size_t blanks;         // then this many blanks in 07h
    std::string expected_tail;
};

class ResendStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ResendStream, IsTheCellsWithAColourSequenceAtEachChange) {
    const StreamCase& c = GetParam();
    BootDoorScreen({}, kBaud);
    DoorSession.AnsiEnabled = c.ansi ? 1 : 0;
    ScreenImage image = BlankImage(' ', 0x07);
    for (std::size_t i = 0; i < c.cells.size(); ++i)
        SetCell(image, static_cast<int>(i) + 1, 1, static_cast<uint8_t>(c.cells[i].first), c.cells[i].second);
    // Rows 24-25 of the image must never be sent.
    for (int x = 1; x <= 80; ++x) SetCell(image, x, 24, '#', 0x70);
    pc::test::TakeCallerReceived(kCom);

    ResendSavedScreen(image, 5, 6, 7, 0);

    const std::string clear = c.ansi ? kSgrGrey + "\x1b[2J" : std::string("\x0c");
    const std::string expected = clear + c.expected_head + std::string(c.blanks, ' ') + c.expected_tail;
    EXPECT_EQ(pc::test::CallerReceived(kCom), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Images, ResendStream,
    ::testing::Values(StreamCase{"ColourChanges",
                                 {{'H', 0x1E}, {'i', 0x1E}},
                                 true,
                                 "\x1b[0;1;33;44mHi" + kSgrGrey,
                                 1836,
                                 kSgrGrey + " \b\x1b[6;5H"},
                      StreamCase{"LeadingAttributeZero",
                                 {{'a', 0}, {'a', 0}, {'a', 0}, {'b', 0x9C}},
                                 true,
                                 "aaa\x1b[0;5;1;31;44mb" + kSgrGrey,
                                 1834,
                                 kSgrGrey + " \b\x1b[6;5H"},
                      StreamCase{"ControlBytesGoOutRaw",
                                 {{'a', 7}, {12, 7}, {27, 7}, {0, 7}},
                                 true,
                                 kSgrGrey + "a\x0c\x1b" + std::string(1, '\0'),
                                 1834,
                                 kSgrGrey + " \b\x1b[6;5H"},
                      StreamCase{"AnsiOffSendsCharactersOnly", {{'H', 0x1E}, {'i', 0x1E}}, false, "Hi", 1836, " \b"}),
    test_support::ByName);

TEST(RemoteShell, TheCallerIsToldAndThenSeesTheSameScreenAgainAndTheirTypingWaits) {
    pc::test::Options options;
    options.env["COMSPEC"] = "C:\\COMMAND.COM";
    BootDoorScreen(options, kBaud);
    DrawBusyScreen();
    const std::vector<uint8_t> before = Snapshot();
    pc::test::TakeCallerReceived(kCom);
    pc::test::SetProgramRunner([](const std::string&, const std::string&) {
        pc::test::CallerSends(kCom, "abc");  // typed while the sysop is away
        return uint16_t{0};
    });

    std::vector<int> keys;
    EXPECT_EQ(pc::test::Run([&] {
                  ShellToDos();
                  for (int i = 0; i < 3; ++i) keys.push_back(DoorReadKey());
              }),
              0);

    const std::string sent = pc::test::CallerReceived(kCom);
    EXPECT_EQ(sent.rfind("\x1b[0;1;33;40m" + kCrLf + "\x1b[0;1;33;40mYour sysop has dropped to DOS....." + kCrLf +
                             "\x1b[0;1;33;40m",
                         0),
              0u)
        << sent.substr(0, 120);
    EXPECT_EQ(sent.find("Type EXIT"), std::string::npos);
    // Then the re-send, ending on the noted cell in the noted colour (10 on 2).
    EXPECT_NE(sent.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(sent.find("\x1b[0;1;32;42m \b\x1b[12;9H"), std::string::npos);
    EXPECT_TRUE(SameCells(before, Snapshot()));
    EXPECT_EQ(keys, (std::vector<int>{'a', 'b', 'c'}));
}

// What each side types appears on both screens in its own colour.
TEST(RemoteChat, BothSidesAreShownOnBothScreensInTheirColours) {
    BootDoorScreen({}, kBaud);
    pc::test::TakeCallerReceived(kCom);
    Typist sysop;
    sysop.Keys("Hi");
    pc::test::CallerSendsAt(kCom, 100, "yo\r!");
    pc::test::PushKeyAt(500, 0, kF9);
    EXPECT_EQ(pc::test::Run([] { ChatMode(); }), 0);

    EXPECT_EQ(pc::test::ScreenRow(4).substr(0, 5), "Hiyo ");
    EXPECT_EQ(pc::test::ScreenAttr(2, 4), 0x0F);
    EXPECT_EQ(pc::test::ScreenAttr(3, 4), 0x0B);
    EXPECT_EQ(pc::test::ScreenRow(6).substr(0, 2), "! ");
    EXPECT_EQ(pc::test::ScreenAttr(1, 6), 0x0B);

    const std::string sysop_white = "\x1b[0;1;37;40m", caller_cyan = "\x1b[0;1;36;40m";
    const std::string expected = "\x1b[0;1;35;40m" + kCrLf + "\x1b[0;1;35;40mChat mode entered.........." + kCrLf +
                                 "\x1b[0;1;35;40m" + kCrLf + "\x1b[0;1;35;40m" +  // the entry
                                 sysop_white + "H" + sysop_white + "i" +          // the sysop's keys
                                 caller_cyan + "y" + caller_cyan + "o" +          // the caller's, echoed
                                 caller_cyan + kCrLf + caller_cyan + kCrLf + caller_cyan + caller_cyan + "!" +
                                 sysop_white;  // the colour is set before every local key, F9 too
    EXPECT_EQ(pc::test::CallerReceived(kCom), expected);
}

TEST(RemoteChat, TheCallersEscapeIsACharacterAndOnlyTheSysopsEndsTheChat) {
    BootDoorScreen({}, kBaud);
    DrawBusyScreen();
    const std::vector<uint8_t> before = Snapshot();
    pc::test::CallerSends(kCom, "\x1bx\x1b");
    pc::test::CallerSendsAt(kCom, 200, "\x1b\x1b");
    pc::test::PushKeyAt(400, 0, kAltD);  // no COMSPEC: straight back into the chat
    pc::test::PushKeyAt(600, 27);
    EXPECT_EQ(pc::test::Run([] { ChatMode(); }), 0);
    EXPECT_EQ(Chat.ChatActive, 0);
    EXPECT_TRUE(SameCells(before, Snapshot()));
    const std::string sent = pc::test::CallerReceived(kCom);
    EXPECT_NE(sent.find("Chat mode ended.........."), std::string::npos);
    EXPECT_NE(sent.find("\x1b[0;1;36;40m\x1b\x1b[0;1;36;40mx"), std::string::npos);  // echoed as bytes
}

TEST(RemoteChat, ALostCarrierEndsTheDoorAtTheNextPassWithNothingWritten) {
    BootDoorScreen({}, kBaud);
    pc::test::SetCarrierAt(kCom, 300, false);
    pc::test::CallerSendsAt(kCom, 310, "late");
    const int code = pc::test::Run([] { ChatMode(); });
    EXPECT_EQ(code, 0);
    EXPECT_LT(pc::PcMillis(), 1000u);
    const std::string sent = pc::test::CallerReceived(kCom);
    EXPECT_EQ(sent.find("late"), std::string::npos);
    EXPECT_EQ(sent.find("Chat mode ended"), std::string::npos);
}

// The caller sends a line of 10,000 letters without a blank, at the line's
// own pace (38400 bps: 64 bytes every 16 ms): no word is ever moved, the
// lines wrap where the edge falls, and not a byte is lost.
TEST(RemoteChat, ALineOfTenThousandLettersWrapsAndScrolls) {
    BootDoorScreen({}, kBaud);
    pc::test::TakeCallerReceived(kCom);
    const std::string line(10000, 'm');
    for (std::size_t at = 0; at < line.size(); at += 64)
        pc::test::CallerSendsAt(kCom, 100 + at / 4, line.substr(at, 64));
    pc::test::PushKeyAt(10'000, 0, kF9);
    EXPECT_EQ(pc::test::Run([] { ChatMode(); }), 0);
    // 10,000 letters are 125 full rows: every row but the bottom one is full
    // and the cursor waits in column 1 of the bottom row.
    for (int y = 1; y <= 22; ++y) EXPECT_EQ(pc::test::ScreenRow(y), std::string(80, 'm')) << "row " << y;
    EXPECT_EQ(pc::test::ScreenRow(23), std::string(80, ' '));
    EXPECT_EQ(pc::ConWhereX(), 1);
    EXPECT_EQ(pc::ConWhereY(), 23);
    EXPECT_NE(pc::test::ScreenRow(24).find("Test Caller"), std::string::npos);
    const std::string sent = pc::test::CallerReceived(kCom);
    // Each letter went back to the caller after its colour sequence.
    std::size_t echoed = 0;
    for (std::size_t at = 0; (at = sent.find("\x1b[0;1;36;40mm", at)) != std::string::npos; ++at) ++echoed;
    EXPECT_EQ(echoed, 10000u);
    EXPECT_EQ(sent.find("\b"), std::string::npos);  // nothing was erased to move a word
}

// Noise from the caller: escape sequences, 8-bit bytes, telnet commands on a
// raw line, NULs and a flood well beyond the receive ring. The door keeps
// chatting, and the sysop's ESC still brings the screen back on both sides.
TEST(RemoteChat, NoiseAndFloodsFromTheCallerNeverBreakTheChat) {
    BootDoorScreen({}, kBaud);
    DrawBusyScreen();
    const std::vector<uint8_t> before = Snapshot();
    std::mt19937 random(8);
    std::string noise = "\x1b[2J\x1b[99;99H\x1b[s\x1b[u\x1b[1;5;31;47m\x1b[M\x0e\xff\xfb\x01\xff\xfd\x03\r\n\t\x0c";
    for (int i = 0; i < 6000; ++i) {
        const char byte = static_cast<char>(random() % 256);
        if (byte != 0x11 && byte != 0x13) noise += byte;  // XON and XOFF belong to the flow control
    }
    pc::test::CallerSends(kCom, noise);
    // Then a line of 10,000 letters without a blank, at the line's own pace
    // (38400 bps: 64 bytes every 16 ms).
    for (int chunk = 0; chunk < 10000 / 64 + 1; ++chunk)
        pc::test::CallerSendsAt(kCom, 2000 + static_cast<uint64_t>(chunk) * 16, std::string(64, 'Q'));
    pc::test::PushKeyAt(120'000, 27);
    EXPECT_EQ(pc::test::Run([] { ChatMode(); }), 0);
    EXPECT_EQ(Chat.ChatActive, 0);
    EXPECT_TRUE(SameCells(before, Snapshot(), 1, 23));  // the status area shows the minutes passed
    EXPECT_EQ(pc::ConWhereX(), 9);
    EXPECT_EQ(pc::ConWhereY(), 12);
    // The caller saw the re-send end on the same cell in the same colour.
    const std::string sent = pc::test::CallerReceived(kCom);
    // Every letter of the flood was shown and echoed: none lost at the line's pace.
    EXPECT_GE(std::count(sent.begin(), sent.end(), 'Q'), 10048);
    const std::string tail = After(sent, "Chat mode ended..........");
    EXPECT_NE(tail.find("\x1b[0;1;32;42m \b\x1b[12;9H"), std::string::npos);
}

TEST(RemoteChat, ALocalLogonChatsWithoutTouchingTheLine) {
    BootDoorScreen();
    ComOpen(kCom);  // even an open port is left alone in a local session
    pc::test::CallerSends(kCom, "caller");
    pc::test::PushKeys("sysop");
    pc::test::PushKey(27);
    EXPECT_EQ(pc::test::Run([] { ChatMode(); }), 0);
    EXPECT_EQ(pc::test::CallerReceived(kCom), "");
}

}  // namespace
