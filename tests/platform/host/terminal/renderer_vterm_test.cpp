// The sysop terminal's renderer checked against a real terminal emulator:
// what the renderer writes is fed to libvterm, and libvterm's screen must
// match the video memory cell by cell (glyph, colours, blink) with the
// cursor where the console has it.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/host/terminal_render.h"
#include "support/by_name.h"

namespace {

using pc::host::TerminalCaps;
using pc::host::TerminalRenderer;

constexpr int kColumns = 80;
// PC colour numbers in ANSI's order: blue is ANSI 4, red ANSI 1, brown 3...
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Text-mode video memory: two bytes a cell, the character and then its attribute, 160 bytes a row.
// Cell (40, 21) starts at (21 * 80 + 40) * 2 = 3440. Positions count from 0 here, while Render
// takes its cursor from 1. Nothing checks the range, so x must stay below 80 and y below rows.
struct Screen {
    int rows = 25;
    std::vector<uint8_t> cells = std::vector<uint8_t>(25 * 160);
    // The initializer here takes the place of the 25-row default, so Screen(300) holds 48000
    // bytes. The loop blanks each cell to a space in light grey on black.
    explicit Screen(int r = 25) : rows(r), cells(static_cast<std::size_t>(r) * 160) {
        for (std::size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
    }
    void Set(int x, int y, uint8_t ch, uint8_t attr) {
        cells[static_cast<std::size_t>((y * kColumns + x) * 2)] = ch;
        cells[static_cast<std::size_t>((y * kColumns + x) * 2 + 1)] = attr;
    }
    uint8_t Char(int x, int y) const { return cells[static_cast<std::size_t>((y * kColumns + x) * 2)]; }
    uint8_t Attr(int x, int y) const { return cells[static_cast<std::size_t>((y * kColumns + x) * 2 + 1)]; }
};

// A libvterm terminal that takes the renderer's bytes and is asked for the outcome. Do not copy or
// move one: the callback holds its address, and the destructor frees vt.
struct Emulator {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool cursor_visible = true;
    int rows, columns;

    Emulator(int r, int c) : rows(r), columns(c) {
        vt = vterm_new(r, c);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        // Static because libvterm keeps the pointer and does not copy the table. All emulators
        // share it, and the user pointer tells the callback which one is meant.
        static VTermScreenCallbacks callbacks{};
        callbacks.settermprop = [](VTermProp prop, VTermValue* val, void* user) -> int {
            if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(user)->cursor_visible = val->boolean;
            return 1;
        };
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    ~Emulator() { vterm_free(vt); }
    void Feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
    VTermScreenCell Cell(int x, int y) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{y, x}, &cell);
        return cell;
    }
    VTermPos Cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        return pos;
    }
    VTermColor Palette(int index) const {
        VTermColor color{};
        vterm_state_get_palette_color(vterm_obtain_state(vt), index, &color);
        return color;
    }
    VTermColor Rgb(VTermColor color) const {
        vterm_screen_convert_color_to_rgb(screen, &color);
        return color;
    }
};

// Looks at the red, green and blue members only, so both colours must have gone through Rgb first;
// an indexed colour keeps its palette number in the same storage.
bool SameRgb(const VTermColor& a, const VTermColor& b) {
    return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

// Compares every cell that fits on the emulator's screen; returns the first
// difference, or "" when they agree.
std::string Compare(const Emulator& emu, const Screen& screen, int colors, bool check_blink) {
    // The smaller size wins each way: a 10x40 emulator has 400 cells checked, a 50x132 one the
    // screen's 2000. What stands outside the screen is not looked at.
    for (int y = 0; y < std::min(emu.rows, screen.rows); ++y)
        for (int x = 0; x < std::min(emu.columns, kColumns); ++x) {
            VTermScreenCell cell = emu.Cell(x, y);
            uint8_t ch = screen.Char(x, y), attr = screen.Attr(x, y);
            char32_t want = Cp437ToUnicode[ch];
            // libvterm reports 0 for a cell that holds no character, such as an erased one, which
            // looks the same as a space.
            char32_t got = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
            std::string where = "cell (" + std::to_string(x + 1) + "," + std::to_string(y + 1) + ") byte " +
                                std::to_string(ch) + " attr " + std::to_string(attr) + ": ";
            if (got != want) return where + "glyph U+" + std::to_string(static_cast<unsigned>(got));
            // Bit 7 is blink and not part of the background: 0x9E is foreground 14 on background
            // 1, blinking.
            int fg = attr & 15, bg = (attr >> 4) & 7;
            // For attribute 0x1E the foreground is 14: 14 & 7 = 6 maps to ANSI 3, and the bright
            // half adds 8, giving 11. With 8 colours it stays 3 and the bold check below stands
            // for the brightness. Background 1 maps to ANSI 4.
            int fg_index = kAnsiOfPc[fg & 7] + (fg >= 8 && colors >= 16 ? 8 : 0);
            // On an 8-colour terminal the bright half is the bold attribute.
            if (colors < 16 && static_cast<bool>(cell.attrs.bold) != (fg >= 8)) return where + "bold";
            if (!SameRgb(emu.Rgb(cell.fg), emu.Rgb(emu.Palette(fg_index)))) return where + "foreground";
            if (!SameRgb(emu.Rgb(cell.bg), emu.Rgb(emu.Palette(kAnsiOfPc[bg])))) return where + "background";
            if (check_blink && static_cast<bool>(cell.attrs.blink) != ((attr & 0x80) != 0)) return where + "blink";
        }
    return "";
}

// Every glyph and every attribute on one screen.
Screen Sampler() {
    Screen s;
    // Fills rows 0 to 3; byte 255 lands at column 15 of row 3.
    for (int i = 0; i < 256; ++i) s.Set(i % kColumns, i / kColumns, static_cast<uint8_t>(i), 0x07);
    // Rows 5 to 8 hold one cell for each attribute. The bytes B0h to B3h leave part of the cell in
    // each colour, and half of these attributes have the blink bit set.
    for (int i = 0; i < 256; ++i)
        s.Set(i % kColumns, 5 + i / kColumns, static_cast<uint8_t>(0xB0 + i % 4), static_cast<uint8_t>(i));
    // The control bytes, ESC among them, are glyphs in video memory. If the renderer passed them
    // on raw, the emulator would obey them and the cells would no longer match.
    const char* text = "Halvex \x01\x02\x03 \xC9\xCD\xBB \x1B[31m not a sequence";
    for (int i = 0; text[i]; ++i) s.Set(2 + i, 12, static_cast<uint8_t>(text[i]), 0x1E);
    return s;
}

// One terminal to test. make is called only when a test runs, so a missing terminfo entry fails
// that test by name; colors tells Compare which colour rules to apply.
struct CapsCase {
    const char* name;
    TerminalCaps (*make)();
    int colors;
};

TerminalCaps Ansi16() { return TerminalCaps::Ansi(16); }
TerminalCaps Ansi8() { return TerminalCaps::Ansi(8); }
TerminalCaps Terminfo(const char* term) {
    TerminalCaps caps;
    // A failed load gives back fresh caps, not half-filled ones. Caps() knows them by the empty
    // move_to.
    if (!pc::host::LoadTerminfoCaps(term, -1, caps)) return TerminalCaps{};
    return caps;
}
TerminalCaps Xterm256() { return Terminfo("xterm-256color"); }
TerminalCaps Screen8() { return Terminfo("screen"); }
TerminalCaps Tmux256() { return Terminfo("tmux-256color"); }

class RendererAgainstVterm : public testing::TestWithParam<CapsCase> {
protected:
    TerminalCaps Caps() {
        TerminalCaps caps = GetParam().make();
        // ASSERT macros need a void function, so this records the failure and hands back working
        // caps to let the test run to its end.
        if (!caps.move_to) {
            ADD_FAILURE() << "no terminfo entry for " << GetParam().name;
            return TerminalCaps::Ansi(16);
        }
        return caps;
    }
};

TEST_P(RendererAgainstVterm, FullScreenShowsEveryGlyphAndColour) {
    TerminalCaps caps = Caps();
    // 87h is 07h plus the blink bit. Where both give the same attribute string, blink cannot show
    // and Compare must not ask for it.
    bool blink = caps.attribute[0x87] != caps.attribute[0x07];  // the terminal can blink
    TerminalRenderer renderer(caps);
    renderer.Resize(25, 80);
    Emulator emu(25, 80);
    Screen screen = Sampler();
    std::string out;
    renderer.Render(screen.cells.data(), screen.rows, 10, 13, true, out);
    emu.Feed(out);
    EXPECT_EQ(Compare(emu, screen, GetParam().colors, blink), "");
    // Render was given column 10, row 13 counting from 1; libvterm counts from 0.
    EXPECT_EQ(emu.Cursor().row, 12);
    EXPECT_EQ(emu.Cursor().col, 9);
    EXPECT_TRUE(emu.cursor_visible);
}

// Renderer and emulator live through all rounds, and only the first frame starts from nothing. A
// wrong byte in one round therefore stays on the emulator's screen and is caught by the
// comparison.
TEST_P(RendererAgainstVterm, ChangesKeepTheTerminalInStep) {
    TerminalRenderer renderer(Caps());
    renderer.Resize(25, 80);
    Emulator emu(25, 80);
    Screen screen = Sampler();
    std::string out;
    renderer.Render(screen.cells.data(), screen.rows, 1, 1, true, out);
    emu.Feed(out);
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        int changes = 1 + static_cast<int>(random() % 30);
        int last_x = 0, last_y = 0;
        for (int i = 0; i < changes; ++i) {
            last_x = static_cast<int>(random() % 80);
            last_y = static_cast<int>(random() % 25);
            // The mask keeps blink out of the new cells. Sampler's blinking cells remain, and the
            // comparison below leaves blink out.
            screen.Set(last_x, last_y, static_cast<uint8_t>(random()), static_cast<uint8_t>(random() & 0x7F));
        }
        int cx = 1 + static_cast<int>(random() % 80), cy = 1 + static_cast<int>(random() % 25);
        // Often the cursor stands on the cell just written or at the start
        // of its row, as when text is typed: the short moves back.
        if (round % 3 == 0) cx = last_x + 1, cy = last_y + 1;
        // Rounds 1, 7, 13 and so on, which never meet the multiples of 3 above. The remaining
        // rounds keep the random position.
        if (round % 6 == 1) cx = 1, cy = last_y + 1;
        bool visible = random() % 4 != 0;
        out.clear();
        renderer.Render(screen.cells.data(), screen.rows, cx, cy, visible, out);
        emu.Feed(out);
        ASSERT_EQ(Compare(emu, screen, GetParam().colors, false), "") << "round " << round;
        ASSERT_EQ(emu.cursor_visible, visible) << "round " << round;
        // A hidden cursor may rest anywhere, so its place counts only when it shows.
        if (visible) {
            ASSERT_EQ(emu.Cursor().row, cy - 1);
            ASSERT_EQ(emu.Cursor().col, cx - 1);
        }
    }
}

// The number is what Compare expects to see, not the entry's own colour count: the 256-colour
// entries are checked as 16, since PC attributes name no more.
INSTANTIATE_TEST_SUITE_P(Terminals, RendererAgainstVterm,
                         testing::Values(CapsCase{"ansi16", Ansi16, 16}, CapsCase{"ansi8", Ansi8, 8},
                                         CapsCase{"xterm_256color", Xterm256, 16}, CapsCase{"screen", Screen8, 8},
                                         CapsCase{"tmux_256color", Tmux256, 16}),
                         test_support::ByName);

// Only changed cells are written: a mark that the renderer does not know of
// survives an update elsewhere, and a one-cell change costs a few bytes.
TEST(Renderer, RedrawsOnlyWhatChanged) {
    TerminalRenderer renderer(TerminalCaps::Ansi(16));
    renderer.Resize(25, 80);
    Emulator emu(25, 80);
    Screen screen = Sampler();
    std::string out;
    renderer.Render(screen.cells.data(), screen.rows, 1, 1, true, out);
    emu.Feed(out);
    // Row 20, column 70 from 1 is cell (69, 19) below. This also moves the emulator's cursor
    // without the renderer knowing, so Q lands right only if the move to it does not rely on the
    // old position.
    emu.Feed("\x1b[20;70HZ");  // behind the renderer's back
    screen.Set(40, 21, 'Q', 0x4F);
    out.clear();
    renderer.Render(screen.cells.data(), screen.rows, 1, 1, true, out);
    emu.Feed(out);
    EXPECT_EQ(emu.Cell(69, 19).chars[0], static_cast<uint32_t>('Z'));
    EXPECT_EQ(emu.Cell(40, 21).chars[0], static_cast<uint32_t>('Q'));
    EXPECT_LT(out.size(), 40u) << "one cell should not redraw the screen";
    out.clear();
    renderer.Render(screen.cells.data(), screen.rows, 1, 1, true, out);
    EXPECT_EQ(out, "") << "nothing changed, nothing sent";
}

// With bright backgrounds (iCE colours) bit 7 of an attribute is drawn as
// the background's bright colour, never as blink; switching redraws it all.
TEST(Renderer, BrightBackgroundsInPlaceOfBlink) {
    TerminalRenderer renderer(TerminalCaps::Ansi(16));
    renderer.Resize(25, 80);
    Emulator emu(25, 80);
    Screen screen;
    screen.Set(0, 0, 'A', 0x9E);  // yellow on blinking blue
    screen.Set(1, 0, 'B', 0x1E);  // yellow on blue
    std::string out;
    renderer.Render(screen.cells.data(), screen.rows, 1, 1, true, out);
    emu.Feed(out);
    EXPECT_TRUE(emu.Cell(0, 0).attrs.blink);
    renderer.SetBrightBackgrounds(true);
    out.clear();
    renderer.Render(screen.cells.data(), screen.rows, 1, 1, true, out);
    emu.Feed(out);
    EXPECT_FALSE(emu.Cell(0, 0).attrs.blink);
    EXPECT_TRUE(SameRgb(emu.Rgb(emu.Cell(0, 0).bg), emu.Rgb(emu.Palette(kAnsiOfPc[1] + 8))));
    EXPECT_TRUE(SameRgb(emu.Rgb(emu.Cell(1, 0).bg), emu.Rgb(emu.Palette(kAnsiOfPc[1]))));
    EXPECT_TRUE(SameRgb(emu.Rgb(emu.Cell(0, 0).fg), emu.Rgb(emu.Palette(kAnsiOfPc[6] + 8))));
}

// A terminal smaller than the screen shows its top-left part and never
// scrolls; a larger one shows the screen in its corner.
TEST(Renderer, TerminalOfAnotherSizeShowsWhatFits) {
    for (auto [rows, columns] : {std::pair{10, 40}, std::pair{24, 80}, std::pair{1, 1}, std::pair{50, 132}}) {
        TerminalRenderer renderer(TerminalCaps::Ansi(16));
        renderer.Resize(rows, columns);
        Emulator emu(rows, columns);
        Screen screen = Sampler();
        std::string out;
        renderer.Render(screen.cells.data(), screen.rows, 80, 25, true, out);
        emu.Feed(out);
        // A scroll would shift the rows and show up here as a wrong cell.
        EXPECT_EQ(Compare(emu, screen, 16, false), "") << rows << "x" << columns;
        // The cursor is at column 80, row 25, so of these sizes only 50x132 can show it; 24x80 is
        // one row short.
        bool cursor_fits = rows >= 25 && columns >= 80;
        EXPECT_EQ(emu.cursor_visible, cursor_fits) << rows << "x" << columns;
    }
}

// A resize makes the next frame a full redraw on the new size.
TEST(Renderer, ResizeRedrawsEverything) {
    TerminalRenderer renderer(TerminalCaps::Ansi(16));
    renderer.Resize(10, 40);
    Screen screen = Sampler();
    std::string out;
    renderer.Render(screen.cells.data(), screen.rows, 1, 1, true, out);
    renderer.Resize(25, 80);
    // This emulator never saw the first frame. The screen has not changed since, so a renderer
    // that sent only differences would leave it blank.
    Emulator emu(25, 80);
    out.clear();
    renderer.Render(screen.cells.data(), screen.rows, 1, 1, true, out);
    emu.Feed(out);
    EXPECT_EQ(Compare(emu, screen, 16, false), "");
}

// The tall windows of halvex-render are drawn as far as the terminal goes.
TEST(Renderer, ScreenTallerThanTheTerminal) {
    TerminalRenderer renderer(TerminalCaps::Ansi(16));
    renderer.Resize(25, 80);
    Screen screen(300);
    // L is on the last row the terminal can show and X far below it. Had the renderer scrolled to
    // reach the lower rows, L would have left its place. The cursor, on row 300, must be hidden.
    screen.Set(0, 24, 'L', 0x07);
    screen.Set(0, 299, 'X', 0x07);
    std::string out;
    renderer.Render(screen.cells.data(), screen.rows, 1, 300, true, out);
    Emulator emu(25, 80);
    emu.Feed(out);
    EXPECT_EQ(emu.Cell(0, 24).chars[0], static_cast<uint32_t>('L'));
    EXPECT_FALSE(emu.cursor_visible);
}

}  // namespace
