// Dual output: the colour sequences built for every attribute class, and what
// the local screen shows for each operation with ANSI on and off.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/console/status.h"
#include "door/io/dual_output.h"
#include "door/io/local_ansi.h"
#include "door/io/serial.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "platform/test/test_line.h"
#include "support/text.h"
#include "support/door_test.h"
#include "viewer/door_state.h"

namespace {

using test_support::TrimRight;

const std::string E = "\x1b";

// The door's screen as DoorInit leaves it: window rows 1-23, attribute 07h,
// the status rows holding something of their own.
void FreshDoorScreen(bool ansi, int32_t baud = 0) {
    test_support::BootDoor();
    pc::ConTakeOver();  // as the door has it: the bulk console path, no plain lines
    DoorSession.AnsiEnabled = ansi ? 1 : 0;
    DoorSession.BaudRate = baud;
    pc::ConWindow(1, 1, 80, 25);
    CurrentAttr = 0x70;
    pc::ConGotoXY(1, 24);
    pc::ConWriteText("STATUS 24");
    pc::ConWindow(1, 1, 80, 23);
    CurrentAttr = 0x07;
    pc::ConClrScr();
}

TEST(AnsiColorCode, BuildsResetBlinkBoldForegroundBackgroundInThatOrder) {
    struct Row {
        uint16_t attr;
        std::string code;
    };
    const Row rows[] = {
        {0x07, E + "[0;37;40m"},                               // plain
        {0x0E, E + "[0;1;33;40m"},                             // bright foreground
        {0x1F, E + "[0;1;37;44m"},                             // bright on a background
        {0x9C, E + "[0;5;1;31;44m"},                           // blink before bold
        {0x80, E + "[0;5;30;40m"},                             // blink alone
        {0x00, E + "[0;30;40m"},                               // black on black still names both
        {0x70, E + "[0;30;47m"},     {0x21, E + "[0;34;42m"},  // PC blue is ANSI 4, PC green ANSI 2
        {0x63, E + "[0;36;43m"},                               // PC cyan is ANSI 6, PC brown ANSI 3
        {0x54, E + "[0;31;45m"},                               // PC red is ANSI 1
        {0x35, E + "[0;35;46m"},     {0xFF, E + "[0;5;1;37;47m"},
        {0x107, E + "[0;37;40m"},  // bits above 7 mean nothing
    };
    for (const Row& r : rows) EXPECT_EQ(AnsiColorCode(r.attr).str(), r.code) << std::hex << r.attr;
}

// Every attribute's sequence, read back by the local interpreter from any
// colour, gives exactly that attribute: the two mapping tables agree.
TEST(AnsiColorCode, RoundTripsThroughTheInterpreterForEveryAttribute) {
    FreshDoorScreen(true);
    for (int from : {0x00, 0x07, 0xFF}) {
        for (int attr = 0; attr < 256; ++attr) {
            CurrentAttr = static_cast<uint8_t>(from);
            LocalWrite(AnsiColorCode(static_cast<uint16_t>(attr)));
            ASSERT_EQ(CurrentAttr, attr) << "from " << from;
        }
    }
    EXPECT_EQ(TrimRight(pc::test::ScreenRow(1)), "");  // nothing drawn
}

TEST(DoorSetColor, SetsTheAttributeAndReadsBackForeAndBack) {
    struct Row {
        int16_t fg, bg;
        uint8_t attr;
        int16_t fore, back;
    };
    const Row rows[] = {
        {14, 9, 0x9E, 14, 9},                                                  // a background of 8-15 is the blink bit
        {7, 0, 0x07, 7, 0},   {15, 1, 0x1F, 15, 1}, {4 + 128, 0, 0x84, 4, 8},  // foreground + 128 blinks too
        {0, 7, 0x70, 0, 7},
    };
    for (const Row& r : rows) {
        FreshDoorScreen(true);
        DoorSetColor(r.fg, r.bg);
        EXPECT_EQ(CurrentAttr, r.attr);
        EXPECT_EQ(DoorGetFore(), r.fore);
        EXPECT_EQ(DoorGetBack(), r.back);
        DoorSetColor(1, 2);
        DoorSetColor(DoorGetFore(), DoorGetBack());  // save and put back
        EXPECT_EQ(CurrentAttr, 0x21);
        DoorSetColor(r.fore, r.back);
        EXPECT_EQ(CurrentAttr, r.attr);
    }
}

TEST(DoorSetColor, DoesNothingWithoutAnsi) {
    FreshDoorScreen(false);
    DoorSetColor(14, 1);
    DoorGotoXY(10, 5);
    EXPECT_EQ(CurrentAttr, 0x07);
    EXPECT_EQ(pc::ConWhereX(), 1);
    EXPECT_EQ(pc::ConWhereY(), 1);
    EXPECT_EQ(TrimRight(pc::test::ScreenRow(1)), "");
}

TEST(LocalSetColor, ChangesTheLocalColourWhateverAnsiSays) {
    FreshDoorScreen(false);
    LocalSetColor(14, 1);
    EXPECT_EQ(CurrentAttr, 0x1E);
}

TEST(DoorWriteLn, EndsTheLineInGreyAndKeepsTheColourInForce) {
    FreshDoorScreen(true);
    DoorSetColor(14, 1);
    DoorWriteLn("Hi");
    EXPECT_EQ(TrimRight(pc::test::ScreenRow(1)), "Hi");
    EXPECT_EQ(pc::test::ScreenAttr(1, 1), 0x1E);
    EXPECT_EQ(pc::ConWhereX(), 1);
    EXPECT_EQ(pc::ConWhereY(), 2);
    EXPECT_EQ(CurrentAttr, 0x1E);
    // A colour change inside the text is the one kept.
    DoorWriteLn(String255(E + "[0;1;31mRed"));
    EXPECT_EQ(CurrentAttr, 0x0C);
    EXPECT_EQ(pc::test::ScreenAttr(1, 2), 0x0C);
}

TEST(DoorWriteLn, EndsTheLineWithoutAnsiToo) {
    FreshDoorScreen(false);
    DoorWriteLn("Hi");
    DoorWriteLn("");
    DoorWrite("X");
    EXPECT_EQ(TrimRight(pc::test::ScreenRow(1)), "Hi");
    EXPECT_EQ(TrimRight(pc::test::ScreenRow(3)), "X");
    EXPECT_EQ(CurrentAttr, 0x07);
}

TEST(DoorWrite, InterpretsEscapeSequencesLocallyWhateverAnsiSays) {
    FreshDoorScreen(false);
    DoorWrite(String255(E + "[3;5HX"));
    EXPECT_EQ(pc::test::ScreenRow(3)[4], 'X');
}

TEST(DoorClrScr, ClearsTheWindowOnlyWithEitherForm) {
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi ? "ANSI" : "form feed");
        FreshDoorScreen(ansi);
        DrawStatusLine(true);
        DoorWrite("Some text\r\nmore");
        std::string status24 = pc::test::ScreenRow(24);
        std::string status25 = pc::test::ScreenRow(25);
        DoorClrScr();
        EXPECT_EQ(TrimRight(pc::test::ScreenRow(1)), "");
        EXPECT_EQ(TrimRight(pc::test::ScreenRow(2)), "");
        EXPECT_EQ(pc::ConWhereX(), 1);
        EXPECT_EQ(pc::ConWhereY(), 1);
        EXPECT_EQ(pc::test::ScreenRow(24), status24);
        EXPECT_EQ(pc::test::ScreenRow(25), status25);
    }
}

TEST(DoorGotoXY, MovesInsideTheWindowOnly) {
    struct Row {
        int16_t x, y;
        int expect_x, expect_y;
    };
    const Row rows[] = {
        {10, 5, 10, 5}, {80, 23, 80, 23}, {0, 5, 3, 2},  // column 0 lies outside the window
        {10, 24, 3, 2},                                  // row 24 belongs to the status area
        {81, 1, 3, 2},
    };
    for (const Row& r : rows) {
        FreshDoorScreen(true);
        DoorGotoXY(3, 2);
        DoorGotoXY(r.x, r.y);
        EXPECT_EQ(pc::ConWhereX(), r.expect_x) << r.x << "," << r.y;
        EXPECT_EQ(pc::ConWhereY(), r.expect_y) << r.x << "," << r.y;
        EXPECT_EQ(TrimRight(pc::test::ScreenRow(r.expect_y)), "");  // nothing drawn
    }
}

TEST(DoorWriteInt, WritesPlainDecimal) {
    struct Row {
        int16_t n;
        const char* text;
    };
    const Row rows[] = {{0, "0"}, {7, "7"}, {120, "120"}, {-1, "-1"}, {32767, "32767"}, {-32768, "-32768"}};
    for (const Row& r : rows) {
        FreshDoorScreen(true);
        DoorWriteInt(r.n);
        EXPECT_EQ(TrimRight(pc::test::ScreenRow(1)), r.text);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// What reaches the caller's line: the same bytes as the local path, only in a
// remote session, and nothing of the colour and cursor steps without ANSI.

namespace {

constexpr int kCom = 1;

void RemoteDoorScreen(bool ansi, int32_t baud) {
    if (SerialDriver.PortOpen) ComClose();
    FreshDoorScreen(ansi, baud);
    DoorSession.ComPort = 1;
    ComOpen(1);
    ComSetParams(baud == 0 ? 2400 : baud, 8, 0, 1);
}

// What the caller has received once the UART has had time to send it all.
std::string Received() {
    pc::Delay(2000);
    return pc::test::TakeCallerReceived(kCom);
}

struct LineCase {
    const char* name;
    bool ansi;
    std::function<void()> act;
    std::string sent;  // what the caller receives
};

// clang-format off
const LineCase kLineCases[] = {
    {"text goes out unchanged, escapes and all", true, [] { DoorWrite(String255(E + "[1;31mHi\xff" + std::string(1, '\0'))); }, E + "[1;31mHi\xff" + std::string(1, '\0')},
    {"text goes out without ANSI too", false, [] { DoorWrite(String255(E + "[2JHi")); }, E + "[2JHi"},
    {"colour", true, [] { DoorSetColor(14, 9); }, E + "[0;5;1;33;44m"},
    {"no colour without ANSI", false, [] { DoorSetColor(14, 9); }, ""},
    {"a line ends in grey and the colour comes back", true, [] { DoorWriteLn("Hi"); }, "Hi" + E + "[0;37;40m\r\n" + E + "[0;1;33;44m"},
    {"an empty line", true, [] { DoorWriteLn(""); }, E + "[0;37;40m\r\n" + E + "[0;1;33;44m"},
    {"a line without ANSI is text and CR LF", false, [] { DoorWriteLn("Hi"); }, "Hi\r\n"},
    {"clear screen", true, [] { DoorClrScr(); }, E + "[2J"},
    {"clear screen without ANSI is a form feed", false, [] { DoorClrScr(); }, "\x0c"},
    {"cursor position is row then column", true, [] { DoorGotoXY(10, 5); }, E + "[5;10H"},
    {"positions outside the local window still go out", true, [] { DoorGotoXY(0, 5); DoorGotoXY(10, 24); }, E + "[5;0H" + E + "[24;10H"},
    {"no position without ANSI", false, [] { DoorGotoXY(10, 5); }, ""},
    {"integers", true, [] { DoorWriteInt(-32768); DoorWriteInt(0); }, "-327680"},
    {"local colour stays local", true, [] { LocalSetColor(4, 1); }, ""},
};
// clang-format on

TEST(RemotePath, SendsExactlyTheseBytes) {
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.name);
        RemoteDoorScreen(c.ansi, 2400);
        if (c.ansi) {
            DoorSetColor(14, 1);  // the colour in force before each step
            Received();
        }
        c.act();
        EXPECT_EQ(Received(), c.sent);
    }
}

TEST(RemotePath, ALocalSessionSendsNothingWithThePortOpen) {
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.name);
        RemoteDoorScreen(c.ansi, 0);
        c.act();
        EXPECT_EQ(Received(), "");
    }
}

// The local screen is the same whether or not the caller is there.
TEST(RemotePath, TheLocalScreenIsTheSameInBothKindsOfSession) {
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.name);
        std::string screens[2];
        uint8_t attrs[2] = {};
        for (int remote = 0; remote < 2; ++remote) {
            RemoteDoorScreen(c.ansi, remote ? 2400 : 0);
            c.act();
            for (int y = 1; y <= 23; ++y) screens[remote] += pc::test::ScreenRow(y);
            attrs[remote] = CurrentAttr;
        }
        EXPECT_EQ(screens[0], screens[1]);
        EXPECT_EQ(attrs[0], attrs[1]);
    }
}

TEST(RemotePath, ARateWithZeroLow16BitsIsRemote) {
    RemoteDoorScreen(true, 65536);
    DoorWrite("x");
    EXPECT_EQ(Received(), "x");
}

}  // namespace
