// HALVEX_PAGING end to end: the real door showing tall pictures to a caller
// on a handed-over loopback socket, under both line rules, with paging off
// and on; the caller answers each pause, or skips with Esc on a paced line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_process.h"
#include "expected_bytes.h"
#include "support/tall_pictures.h"
#include "support/tmux_door.h"
#include "support/tool_process.h"

namespace {

using namespace expect;
using e2e::Board;
using e2e::Door;
using test_support::kPauseBytes;
using test_support::Label;
using test_support::WithoutPauses;

const std::string kEsc = "\x1b";
const std::string kClosingPrompt = Sgr(15, 3) + Center(23, kPrompt);

void OnePicture(const Board& board, const std::string& file) {
    board.WriteLines("CATEGORY.DAT", {"PICS.LST,Pictures,0"});
    board.WriteLines("pics.lst", {"PIC.ANS,Picture,0"});
    board.Write("pic.ans", file);
    board.WriteDoorSys(10, /*ansi=*/true);
}

// Through the menus to the picture: what comes next is the display's own
// clear, then the picture.
void ChoosePicture(Door& door) {
    door.TakeThrough(Arrows(10));
    door.Send("\r");
    door.TakeThrough(Arrows(10));
    door.Send("\r");
    door.TakeThrough(kClear + Line("Reading ANSI file...", 15, 0) + kClear);
}

void Leave(Door& door) {
    door.Send(" " + kEsc + kEsc);
    door.TakeRest();
    EXPECT_EQ(door.Wait(), 0);
}

// The picture as the caller got it, up to the closing prompt, the caller
// answering `pauses` pauses with Enter.
std::string Shown(const std::string& file, const char* rules, const char* paging, std::size_t pauses) {
    Board board;
    OnePicture(board, file);
    Door door(board, "raw", {{"HALVEX_PICTURES", rules}, {"HALVEX_PAGING", paging}});
    EXPECT_TRUE(door.Started());
    ChoosePicture(door);
    std::string shown;
    for (std::size_t i = 0; i < pauses; ++i) {
        shown += door.TakeThrough(kPauseBytes);
        door.Send("\r");
    }
    shown += door.TakeThrough(kClosingPrompt);
    Leave(door);
    return shown;
}

// The caller's screen once the bytes have come: the door's own emulation of
// an 80 x 23 window (halvex-render), from the clear the display starts with,
// in the colour in force then.
std::string CallersScreen(const std::string& shown) {
    return test_support::Render({"--json", "-"}, Sgr(15, 0) + kClear + shown).out;
}

TEST(PagingEndToEnd, EachPictureOfTheTableUnderEachSetting) {
    for (const test_support::TallPicture& c : test_support::TallPictures()) {
        for (const char* rules : {"classic", "whole"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + rules);
            const std::vector<std::string>& expected =
                rules == std::string("classic") ? c.classic_pauses : c.whole_pauses;
            const std::string off = Shown(c.file, rules, "off", 0);
            const std::string on = Shown(c.file, rules, "on", c.pauses_checked ? expected.size() : 1);
            std::vector<std::string> before_each;
            EXPECT_EQ(WithoutPauses(on, before_each), off);
            if (c.pauses_checked) {
                EXPECT_EQ(before_each, expected);
            }
            EXPECT_EQ(CallersScreen(on), CallersScreen(off));
        }
    }
}

// The stream itself for a hundred plain rows, against the door's own line
// rules: with paging off (or unset) exactly as the door always sent it;
// with paging on the same bytes, every row once, and a pause after rows 44,
// 66 and 88, each on the fresh row at the start of the next line.
TEST(PagingEndToEnd, AHundredRowsPauseAfterEveryTwentyTwoScrolls) {
    std::string file, classic, paged;
    for (int n = 1; n <= 100; ++n) {
        file += Label(n) + "\r\n";
        classic += Label(n) + Sgr(7, 0) + "\r\n";
        paged += Label(n) + Sgr(7, 0) + "\r\n";
        if (n == 44 || n == 66 || n == 88) paged += kPauseBytes + "\r" + Sgr(7, 0) + "\x1b[K\r";
        classic += Sgr(15, 0);
        paged += Sgr(15, 0);
    }
    EXPECT_EQ(Shown(file, "classic", "", 0), classic + kClosingPrompt);
    EXPECT_EQ(Shown(file, "classic", "off", 0), classic + kClosingPrompt);
    const std::string on = Shown(file, "whole", "on", 3);
    EXPECT_EQ(on, paged + kClosingPrompt);
    for (int n = 1; n <= 100; ++n) {
        const std::size_t first = on.find(Label(n));
        EXPECT_NE(first, std::string::npos) << n;
        EXPECT_EQ(on.find(Label(n), first + 1), std::string::npos) << n;
    }
}

// A 60 KB picture that never scrolls (frames drawn by cursor position, as
// an animation is) on a paced line at 38400 bps, about 16 s of sending:
// the caller's Esc ends it at once, a sequence cut short is closed, the
// colour reset, the closing prompt follows, and the next key brings the
// file menu back as always.
TEST(PagingEndToEnd, EscSkipsABigPictureOnAPacedLine) {
    const std::string file = test_support::Frames(60'000);
    Board board;
    OnePicture(board, file);
    Door door(board, "raw,pace", {{"HALVEX_PICTURES", "whole"}, {"HALVEX_PAGING", "on"}});
    ASSERT_TRUE(door.Started());
    ChoosePicture(door);
    std::string shown = door.Take(4000);
    door.Send(kEsc);
    shown += door.TakeThrough(kClosingPrompt);
    ASSERT_GE(shown.size(), kClosingPrompt.size());
    EXPECT_LT(shown.size(), file.size() / 2);
    EXPECT_EQ(shown.find(kPauseBytes), std::string::npos);
    std::string sent = shown.substr(0, shown.size() - kClosingPrompt.size());
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent.substr(sent.size() - 4), "\x1b[0m");
    sent.resize(sent.size() - 4);
    const bool closed = !sent.empty() && sent.back() == '\x18';
    if (closed) sent.pop_back();
    // What came is the picture's start as the door sends it (each line's
    // end in 7 on 0, its colour again), up to where the Esc cut it.
    std::string whole;
    for (std::size_t at = 0; whole.size() < sent.size() + 64;) {
        const std::size_t end = file.find("\r\n", at);
        const std::string line = file.substr(at, end - at);
        const std::size_t colour = line.find("m", line.find("\x1b[1;3")) - 1;
        whole += Line(line, 8 + std::string("04261537").find(line[colour]) % 8, 0);
        at = end + 2;
    }
    EXPECT_EQ(whole.compare(0, sent.size(), sent), 0);
    door.Send("\r");
    EXPECT_EQ(door.TakeThrough(Files({"Picture"})), AfterDisplayKey() + Files({"Picture"}));
    Leave(door);
}

// At each pause the sysop's screen (the door's console in a tmux pane) is
// the caller's (what the caller got, rendered), row for row.
TEST(PagingEndToEnd, AtEachPauseTheSysopsScreenIsTheCallers) {
    if (!test_support::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    const std::string file = test_support::Rows(1, 30) + test_support::LongLine(30) + test_support::Rows(31, 80);
    test_support::TmuxDoor door({.env = {{"HALVEX_PICTURES", "whole"}, {"HALVEX_PAGING", "on"}},
                                 .prepare = [&](const test_support::ScratchDir& gallery) {
                                     gallery.Write("CATEGORY.DAT", "PICS.LST,Pictures,0\r\n");
                                     gallery.Write("PICS.LST", "TALL.ANS,A tall picture,0\r\n");
                                     gallery.Write("TALL.ANS", file);
                                 }});
    ASSERT_TRUE(door.Started());
    test_support::TcpCaller& caller = door.caller();
    ASSERT_TRUE(door.WaitForScreen("Pictures")) << door.Pane() << door.Stderr();
    caller.Send("\r");
    ASSERT_TRUE(door.WaitForScreen("A tall picture")) << door.Pane();
    caller.Send("\r");
    const std::string pause_text = "[Enter] next page  [C] continuous  [Esc] skip the rest";
    auto pauses_received = [&] {
        const std::string got = caller.Received();
        std::size_t count = 0;
        for (std::size_t at = got.find(kPauseBytes); at != std::string::npos; at = got.find(kPauseBytes, at + 1))
            ++count;
        return count;
    };
    for (std::size_t pause = 1; pause <= 4; ++pause) {
        SCOPED_TRACE(pause);
        ASSERT_TRUE(test_support::WaitFor([&] { return pauses_received() == pause; })) << pauses_received();
        std::vector<std::string> callers;
        EXPECT_TRUE(test_support::WaitFor([&] {
            callers = door.CallerWindow();
            return callers == door.Window();
        })) << door.Pane();
        EXPECT_EQ(callers[22], pause_text);
        caller.Send("\r");
    }
    ASSERT_TRUE(door.WaitForScreen(kPrompt)) << door.Pane();
    caller.Send(" \x1b\x1b");
    EXPECT_EQ(door.WaitForExit(), 0);
}

}  // namespace
