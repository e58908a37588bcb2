// The sysop terminal inside tmux: a sample screen of CP437 glyphs and
// colours shows as it should (read back with capture-pane, the colours
// through libvterm), tmux's keys reach the door as PC keys, and a resize
// redraws what fits.
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/text.h"
#include "support/tmux.h"
#include "support/wait.h"

namespace {

using test_support::Lines;

class Tmux : public testing::Test {
protected:
    void SetUp() override {
        if (!test_support::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(tmux_.Start("env HALVEX_CONSOLE=auto " HALVEX_TERMINAL_CHILD_BIN " sample"));
    }
    std::string Run(const std::string& args) { return tmux_.Run(args); }
    std::string Capture(const std::string& extra = "") { return tmux_.Capture(extra); }
    // Waits (with a deadline) until the pane shows text.
    bool WaitFor(const std::string& text) {
        return test_support::WaitFor([&] { return Capture().find(text) != std::string::npos; }, kDeadlineMs);
    }
    static constexpr int kDeadlineMs = 20000;
    test_support::TmuxServer tmux_;
};

TEST_F(Tmux, SampleScreenGlyphsAndColours) {
    ASSERT_TRUE(WaitFor("Sample")) << Capture();
    std::vector<std::string> lines = Lines(Capture());
    ASSERT_GE(lines.size(), 25u);
    EXPECT_EQ(lines[0], "╔════╗ Sample ☺☻♥♦♣♠ ░▒▓█ αßΓ ←[31m");
    EXPECT_EQ(lines[1], "║ red ║");
    EXPECT_EQ(lines[2], "╚════╝");
    EXPECT_EQ(lines[24].substr(0, 19), "status row 25 col 1");
    EXPECT_EQ(lines[23], std::string(60, ' ') + "right edge ends here");

    // The colours as tmux holds them, read through a terminal emulator.
    std::string coloured = Capture("-e");
    std::string crlf;
    for (char c : coloured) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    VTerm* vt = vterm_new(26, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, crlf.data(), crlf.size());
    auto colour_at = [&](int x, int y, bool fg) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{y, x}, &cell);
        VTermColor c = fg ? cell.fg : cell.bg;
        vterm_screen_convert_color_to_rgb(screen, &c);
        return std::array<int, 3>{c.rgb.red, c.rgb.green, c.rgb.blue};
    };
    auto palette = [&](int index) {
        VTermColor c{};
        vterm_state_get_palette_color(vterm_obtain_state(vt), index, &c);
        return std::array<int, 3>{c.rgb.red, c.rgb.green, c.rgb.blue};
    };
    // 4Eh: yellow (bright brown, ANSI 11) on red (ANSI 1); 1Fh: white on blue.
    EXPECT_EQ(colour_at(2, 1, true), palette(11));
    EXPECT_EQ(colour_at(2, 1, false), palette(1));
    EXPECT_EQ(colour_at(8, 0, true), palette(15));
    EXPECT_EQ(colour_at(8, 0, false), palette(4));
    vterm_free(vt);
}

TEST_F(Tmux, KeysArriveAsPcKeys) {
    ASSERT_TRUE(WaitFor("Sample")) << Capture();
    // Shown as the character and, for an extended key, its scan code.
    struct Key {
        const char* tmux_name;
        const char* shown;
    };
    const Key keys[] = {
        {"F6", "00 40"},  {"F7", "00 41"},  {"F9", "00 43"},     {"F10", "00 44"}, {"Home", "00 47"},
        {"M-d", "00 20"}, {"C-c", "03 00"}, {"Escape", "1B 00"}, {"Up", "00 48"},  {"NPage", "00 51"},
    };
    int count = 0;
    for (const Key& key : keys) {
        Run(std::string("send-keys -t door ") + key.tmux_name);
        std::string want = "KEY" + std::to_string(++count) + " " + key.shown;
        EXPECT_TRUE(WaitFor(want)) << key.tmux_name << ": " << Capture();
    }
    Run("send-keys -t door q");
    test_support::WaitFor([&] { return Run("has-session -t door 2>/dev/null && echo up") != "up\n"; }, kDeadlineMs);
    EXPECT_NE(Run("has-session -t door 2>/dev/null && echo up"), "up\n") << "q ends the program";
}

TEST_F(Tmux, ResizeRedrawsWhatFits) {
    ASSERT_TRUE(WaitFor("Sample")) << Capture();
    Run("resize-window -t door -x 30 -y 10");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    std::vector<std::string> lines;
    while (std::chrono::steady_clock::now() < deadline) {
        lines = Lines(Capture());
        if (lines.size() == 10 && lines[0] == "╔════╗ Sample ☺☻♥♦♣♠ ░▒▓█ αßΓ") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "╔════╗ Sample ☺☻♥♦♣♠ ░▒▓█ αßΓ");
    EXPECT_EQ(lines[1], "║ red ║");
    Run("resize-window -t door -x 80 -y 25");
    EXPECT_TRUE(WaitFor("right edge ends here")) << Capture();
    EXPECT_TRUE(WaitFor("╚════╝"));
}

}  // namespace
