// halvex-render --door against the real thing: the door started in a tmux
// pane (the sysop's screen) with a caller on a loopback line who picks a
// picture; when the closing prompt is up, the pane's rows 1-23 must be the
// renderer's rows with the prompt drawn over row 23.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/tool_process.h"
#include "support/door_sys.h"
#include "support/tcp_caller.h"
#include "support/text.h"
#include "support/tmux_door.h"
#include "support/wait.h"

namespace {

using test_support::Render;
using test_support::Result;

const std::string kPrompt = "Press <any key> to return to Selection Menu";
constexpr int kPromptColumn = 41 - 43 / 2;

// A picture as sysops have them: a long row of colour changes, blank rows,
// an artist's "@" line, control-range glyphs, an LF inside a line, music
// with text around it, cursor positioning, and a SAUCE record after Ctrl-Z.
std::string RealisticPicture() {
    std::string row;
    for (int i = 0; i < 80; ++i) row += "\x1b[0;1;3" + std::to_string(1 + i % 7) + "m\xdb";
    return row +
           "\r\n"
           "\r\n"
           "@drawn for the test by nobody\r\n"
           "\x1b[0;36m\x01\x02 title \x03\x04\x05\x06 \x10\x11\x1e\x1f\r\n"
           "\r\n"
           "one line\nwith an LF\r\n"
           "before\x1b[MT200L16CDE\x0e"
           "after\r\n"
           "\x1b[12;30H\x1b[1;33mplaced\r\n"
           "\x1b[0mlast\r\n"
           "\x1a"
           "SAUCE00Realistic picture           Nobody";
}

std::u32string Decode(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
        for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) cp = cp << 6 | (utf8[i + k] & 0x3F);
        out += cp;
        i += n;
    }
    return out;
}

TEST(DoorPreview, TheRendererShowsWhatTheSysopsScreenShowsBeforeThePrompt) {
    if (!test_support::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    for (const char* pictures : {"classic", "whole"}) {
        test_support::TmuxDoor door(
            {.env = {{"HALVEX_PICTURES", pictures}}, .prepare = [](const test_support::ScratchDir& gallery) {
                 gallery.Write("CATEGORY.DAT", "PICS.LST,Pictures,0\r\n");
                 gallery.Write("PICS.LST", "REAL.ANS,A realistic picture,0\r\n");
                 gallery.Write("REAL.ANS", RealisticPicture());
             }});
        ASSERT_TRUE(door.Started());
        const std::string dir = door.Dir();
        test_support::TcpCaller& caller = door.caller();
        auto pane_has = [&](const std::string& text) { return door.WaitForScreen(text); };
        ASSERT_TRUE(pane_has("Pictures")) << door.Pane() << door.Stderr();
        caller.Send("\r");
        ASSERT_TRUE(pane_has("A realistic picture")) << door.Pane();
        caller.Send("\r");
        ASSERT_TRUE(pane_has(kPrompt)) << door.Pane();
        std::vector<std::string> pane = test_support::Lines(door.Pane());

        Result preview = Render({"--door", dir + "/REAL.ANS"}, "", {{"HALVEX_PICTURES", pictures}});
        ASSERT_EQ(preview.exit_code, 0) << preview.err;
        std::vector<std::string> rows = test_support::Lines(preview.out);
        ASSERT_EQ(rows.size(), 23u);
        ASSERT_GE(pane.size(), 23u);
        for (std::size_t y = 1; y <= 22; ++y)
            EXPECT_EQ(Decode(test_support::TrimRight(pane[y - 1])), test_support::TrimRight(Decode(rows[y - 1])))
                << pictures << " row " << y << "\n"
                << pane[y - 1] << "\n"
                << rows[y - 1];
        std::u32string last = Decode(rows[22]);
        last.resize(80, U' ');
        last.replace(kPromptColumn - 1, kPrompt.size(), Decode(kPrompt));
        EXPECT_EQ(Decode(test_support::TrimRight(pane[22])), test_support::TrimRight(last)) << pictures << "\n"
                                                                                            << pane[22];
        caller.Send(" \x1b\x1b");
        EXPECT_EQ(door.WaitForExit(), 0) << pictures;
    }
}

}  // namespace
