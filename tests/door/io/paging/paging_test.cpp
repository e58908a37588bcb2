// Paging and skipping on the test back-end: one table of pictures sent with
// HALVEX_PAGING off and on under both line rules, the pause's keys, and the
// caller's Esc while a picture is on its way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/io/local_ansi.h"
#include "door/io/paging.h"
#include "platform/test/test_line.h"
#include "viewer/display.h"
#include "support/tall_pictures.h"
#include "viewer/viewer_fixture.h"

namespace {

using namespace viewer_test;

using test_support::Label;
using test_support::Rows;
using test_support::WithoutPauses;

constexpr int kCom = 1;
const std::string& kPause = test_support::kPauseBytes;

// What a picture sent: the caller's bytes from the first of the picture
// on, and the local window's cells afterwards.
struct Sent {
    std::string bytes;
    std::string cells;
    uint8_t attr = 0;
    uint64_t start_ms = 0;  // PC milliseconds since boot when the picture began
};

std::string WindowCells() {
    std::string cells;
    for (int y = 1; y <= 23; ++y) {
        cells += pc::test::ScreenRow(y);
        for (int x = 1; x <= 80; ++x) cells += static_cast<char>(pc::test::ScreenAttr(x, y));
    }
    return cells;
}

AnsiLines Read(const std::string& file, PictureLines rules) {
    AnsiLines store;
    uint8_t piece[512];
    std::size_t at = 0;
    ReadAnsiPicture(store, rules, piece, sizeof piece, [&](uint8_t* buffer, std::size_t capacity) {
        const std::size_t n = std::min(capacity, file.size() - at);
        std::memcpy(buffer, file.data() + at, n);
        at += n;
        return n;
    });
    return store;
}

struct Line {
    std::string com1 = "stdio";  // the line's kind and options
    std::string keys = "";       // the caller's keys, there before the picture
    std::string later = "";      // and keys that come later,
    uint64_t later_at_ms = 0;    // when the PC clock says so (milliseconds since boot)
};

Sent Send(const std::string& file, PictureLines rules, const char* paging, const Line& line = {}) {
    BootViewer({.remote = true, .env = {{"HALVEX_PAGING", paging}, {"HALVEX_COM1", line.com1}}});
    Sent sent;
    pc::test::Run([&] {
        EXPECT_EQ(ReadPagingSetting(), "");
        OpenCallerLine();
        const AnsiLines store = Read(file, rules);
        CurrentAttr = 0x0F;
        DoorClrScr();
        CallerReceived();
        pc::test::CallerSends(kCom, line.keys);
        if (!line.later.empty()) pc::test::CallerSendsAt(kCom, line.later_at_ms, line.later);
        sent.start_ms = pc::PcMillis();
        SendAnsiLines(store);
        sent.bytes = CallerReceived();
    });
    sent.cells = WindowCells();
    sent.attr = CurrentAttr;
    return sent;
}

TEST(Paging, EachPictureOfTheTablePausesWhereItsWindowScrolledAndLeavesNoTrace) {
    for (const test_support::TallPicture& c : test_support::TallPictures()) {
        for (PictureLines rules : {PictureLines::Classic, PictureLines::Whole}) {
            const char* rule_name = rules == PictureLines::Classic ? "classic" : "whole";
            SCOPED_TRACE(std::string(c.name) + ", " + rule_name);
            const Sent off = Send(c.file, rules, "off");
            // Enter, Space and 2 each go on a page; other keys are ignored.
            const Sent on = Send(c.file, rules, "on", {.keys = "x\r \r2y2\r\r\r"});
            std::vector<std::string> before_each;
            EXPECT_EQ(WithoutPauses(on.bytes, before_each), off.bytes);
            const std::vector<std::string>& expected =
                rules == PictureLines::Classic ? c.classic_pauses : c.whole_pauses;
            if (c.pauses_checked) {
                EXPECT_EQ(before_each, expected);
            }
            EXPECT_EQ(on.cells, off.cells);
            EXPECT_EQ(on.attr, off.attr);
        }
    }
}

// At a pause: C goes on without more pauses in this picture; Esc puts the
// row back, resets the colour and drops the rest.
TEST(Paging, CGoesOnWithoutPausesAndEscAtAPauseDropsTheRest) {
    const std::string file = Rows(1, 100);
    std::vector<std::string> before_each;
    const Sent continuous = Send(file, PictureLines::Whole, "on", {.keys = "c"});
    EXPECT_EQ(WithoutPauses(continuous.bytes, before_each), Send(file, PictureLines::Whole, "off").bytes);
    EXPECT_EQ(before_each.size(), 1u);

    // The Esc comes while the door waits at the first pause.
    const Sent skipped = Send(file, PictureLines::Whole, "on", {.later = "\x1b", .later_at_ms = 10'000});
    const std::size_t pause = skipped.bytes.find(kPause);
    ASSERT_NE(pause, std::string::npos);
    EXPECT_EQ(skipped.bytes.substr(pause + kPause.size()), "\r\x1b[0;37;40m\x1b[K\r\x1b[0m");
    EXPECT_EQ(skipped.bytes.find(Label(45)), std::string::npos);
    EXPECT_EQ(CurrentAttr, 0x07);
}

// A pause is a key wait like any other: a caller who never answers is ended
// by the idle limit there, with its message after the pause line.
TEST(Paging, APauseIsAKeyWaitWithTheDoorsLimits) {
    BootViewer({.remote = true, .env = {{"HALVEX_PAGING", "on"}, {"HALVEX_COM1", "stdio"}}});
    std::string got;
    const int exit_code = pc::test::Run([&] {
        ReadPagingSetting();
        OpenCallerLine();
        const AnsiLines store = Read(Rows(1, 100), PictureLines::Whole);
        DoorClrScr();
        CallerReceived();
        SendAnsiLines(store);
    });
    got = pc::test::TakeCallerReceived(kCom);
    EXPECT_EQ(exit_code, 0);
    const std::size_t pause = got.find(kPause);
    ASSERT_NE(pause, std::string::npos);
    EXPECT_NE(got.find("Keyboard input time has expired!", pause), std::string::npos);
    EXPECT_GE(pc::PcMillis(), 180'000u);
}

// The local screen after a skip is what the caller's terminal shows: the
// bytes the caller got, run through the same interpreter from the same
// start, a CAN dropping the sequence it closes.
std::string CallersScreen(const std::string& got) {
    ResetDoorState();
    CurrentAttr = 0x0F;
    pc::ConClrScr();
    for (std::size_t at = 0, can; at < got.size(); at = can + 1) {
        can = std::min(got.find('\x18', at), got.size());
        LocalWriteBytes(reinterpret_cast<const uint8_t*>(got.data() + at), can - at);
        if (can < got.size()) LocalAnsiCancel();
    }
    return WindowCells();
}

// A 60 KB picture on a paced line (38400 bps): the caller's Esc ends it at
// once, wherever it falls. What went is the picture's start, byte for byte;
// a sequence it cut is closed with CAN, and the colour reset follows.
TEST(Paging, EscWhileAPictureIsOnItsWayOnAPacedLineEndsItAtOnce) {
    std::string file;
    for (int n = 1; file.size() < 60'000; ++n)
        file += "\x1b[1;3" + std::to_string(n % 8) + ";4" + std::to_string(n % 7) + "m\xdb\xb2\x1b[0;3" +
                std::to_string(n % 6) + "m" + Label(n) + "\r\n";
    const std::string whole = Send(file, PictureLines::Whole, "off").bytes;
    bool cut_in_a_sequence = false;
    for (uint64_t esc_ms : {3001u, 3003u, 3005u, 3007u, 3011u}) {
        SCOPED_TRACE(esc_ms);
        // C at the first pause, then the Esc while the bytes go out.
        const Sent sent = Send(file, PictureLines::Whole, "on",
                               {.com1 = "stdio,pace", .keys = "c", .later = "\x1b", .later_at_ms = esc_ms});
        const std::size_t end = sent.bytes.rfind("\x1b[0m");
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(end + 4, sent.bytes.size());
        std::vector<std::string> pauses;
        std::string got = WithoutPauses(sent.bytes.substr(0, end), pauses);
        EXPECT_EQ(pauses.size(), 1u);
        const bool closed = !got.empty() && got.back() == '\x18';
        if (closed) got.pop_back();
        EXPECT_EQ(whole.compare(0, got.size(), got), 0);
        // The rest of a sequence begun (ESC, "[", parameters) never came.
        const std::size_t last_esc = got.rfind('\x1b');
        const bool open = last_esc != std::string::npos && got.find_first_of("mHJK", last_esc) == std::string::npos;
        EXPECT_EQ(closed, open);
        cut_in_a_sequence = cut_in_a_sequence || closed;
        // 3840 bytes a second until the Esc came, what the transmitter held
        // then (16), the pause and the closing; nothing after it.
        EXPECT_LE(sent.bytes.size(), (esc_ms - sent.start_ms) * 3840 / 1000 + 16 + 100);
        EXPECT_EQ(CallersScreen(sent.bytes), sent.cells);
    }
    EXPECT_TRUE(cut_in_a_sequence);
}

// Only an Esc that is the next key skips. An Up key's ESC does not, nor a
// PgDn's, which the closing prompt takes as its key; a key before the Esc
// makes it wait for the next key wait; the LF of a CR LF is no key and hides
// nothing.
TEST(Paging, OnlyAnEscThatIsTheCallersNextKeySkips) {
    const std::string file = Rows(1, 20);
    const std::string whole = Send(file, PictureLines::Whole, "off").bytes;
    struct Case {
        const char* menu_key;  // what the caller sent for the key that chose the picture
        const char* keys;      // sent while the picture is on its way
        bool skips;
        int next_key;  // what the next wait for any key gets, -1 none
        CallerMove next_move = CallerMove::kNone;
    };
    const Case cases[] = {
        {"\r", "\x1b", true, -1},
        {"\r\n", "\x1b", true, -1},
        {"\r", "\x1b[A", false, '8'},
        {"\r", "x\x1b", false, 'x'},
        {"\r", "\x1b[6~\x1b", false, 255, CallerMove::kPageDown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BootViewer({.remote = true, .env = {{"HALVEX_PAGING", "on"}, {"HALVEX_COM1", "stdio,pace"}}});
        std::string got;
        DoorKey next{};
        int next_key = -1;
        pc::test::Run([&] {
            ReadPagingSetting();
            OpenCallerLine();
            const AnsiLines store = Read(file, PictureLines::Whole);
            pc::test::CallerSends(kCom, c.menu_key);
            EXPECT_EQ(DoorReadKey(), '\r');
            CurrentAttr = 0x0F;
            DoorClrScr();
            CallerReceived();
            pc::test::CallerSendsAt(kCom, pc::PcMillis() + 20, c.keys);
            SendAnsiLines(store);
            got = CallerReceived();
            if (!ComCharReady()) return;
            next = DoorReadMenuKey();
            next_key = next.key;
        });
        EXPECT_EQ(got == whole, !c.skips);
        EXPECT_EQ(next_key, c.next_key);
        EXPECT_EQ(next.move, c.next_move);
    }
}

// A local logon pauses too, and the sysop's keyboard answers.
TEST(Paging, ALocalLogonPausesForTheConsolesKeys) {
    BootViewer({.env = {{"HALVEX_PAGING", "on"}}});
    pc::test::PushKeys("\r\r\r");
    pc::test::Run([&] {
        ReadPagingSetting();
        const AnsiLines store = Read(Rows(1, 100), PictureLines::Whole);
        DoorClrScr();
        SendAnsiLines(store);
    });
    EXPECT_FALSE(pc::KbdKeyPressed());
    EXPECT_EQ(Row(22), Label(100));
}

TEST(Paging, TheSettingIsOffOrOnAndAnythingElseIsNamed) {
    struct Case {
        const char* value;
        PagingSetting setting;
        bool warned;
    };
    const Case cases[] = {{"", PagingSetting::Off, false},
                          {"on", PagingSetting::On, false},
                          {"ON", PagingSetting::On, false},
                          {"Off", PagingSetting::Off, false},
                          {"sometimes", PagingSetting::Off, true}};
    for (const Case& c : cases) {
        BootViewer({.env = {{"HALVEX_PAGING", c.value}}});
        const std::string warning = ReadPagingSetting();
        EXPECT_EQ(Paging.Setting, c.setting) << c.value;
        EXPECT_EQ(warning.empty(), !c.warned) << warning;
    }
    BootViewer({.env = {{"HALVEX_PAGING", "sometimes"}}});
    EXPECT_EQ(ReadPagingSetting(), "halvex: HALVEX_PAGING must be off or on, not 'sometimes'; using off");
}

}  // namespace
