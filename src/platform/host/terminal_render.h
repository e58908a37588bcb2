// Drawing the PC's text screen on a real terminal.
//
// The renderer keeps a copy of what the terminal shows and writes only the
// cells that differ, with the fewest colour changes and cursor moves, so a
// one-cell change costs a cursor move, perhaps a colour, the glyph and the
// move back to the console's cursor. CP437 glyphs, the control-code glyphs
// included, go out as their Unicode characters in UTF-8.
//
// It writes the terminal's own sequences (from terminfo, see TerminalCaps),
// not ncurses' screen model: the door must know exactly what it sent so that
// the terminal can be given back from a signal handler with one write().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ansi_colors.h"

namespace pc::host {

struct TerminalCaps {
    std::string enter_screen;  // alternate screen on (smcup); may be empty
    std::string leave_screen;  // alternate screen off (rmcup); may be empty
    std::string clear_screen;  // clear and home
    std::string hide_cursor;
    std::string show_cursor;
    std::string reset_attributes;  // sgr0
    std::string bell = "\a";
    int colors = 8;
    // The full sequence that sets each PC attribute from any state: colours,
    // bright foreground (SGR 90-97 on 16-colour terminals, bold on 8) and
    // blink where the terminal has it.
    std::vector<std::string> attribute = std::vector<std::string>(256);
    // The same while bit 7 is a bright background (iCE colours): the
    // background's bright colour (SGR 100-107) where the terminal has 16
    // colours, its plain colour otherwise; never blink.
    std::vector<std::string> bright_background_attribute = std::vector<std::string>(256);
    // Appends the move to row, column (both counted from 0).
    std::function<void(std::string&, int, int)> move_to;

    // ANSI / ECMA-48 sequences as xterm, the Linux console, tmux and screen
    // all take them (8 colours with bold for bright, or 16 with SGR 90-97).
    static TerminalCaps Ansi(int colors = 16);
};

// The terminal's capabilities from terminfo for TERM (the descriptor is used
// for nothing but terminfo's own checks). False when terminfo has no entry.
bool LoadTerminfoCaps(const char* term, int fd, TerminalCaps& caps);

class TerminalRenderer {
public:
    explicit TerminalRenderer(TerminalCaps caps);

    const TerminalCaps& caps() const { return caps_; }
    // The terminal's size; the next Render redraws everything.
    void Resize(int rows, int columns);
    int rows() const { return term_rows_; }
    int columns() const { return term_columns_; }
    // The next Render clears the terminal and draws every cell.
    void Invalidate();
    // What bit 7 of an attribute shows as from the next Render on: blink, or
    // (true) a bright background. A change redraws every cell.
    void SetBrightBackgrounds(bool bright);

    // Appends to out what brings the terminal to the screen given: rows rows
    // of 80 cells (character byte, attribute byte), the cursor at screen
    // column x, row y (counted from 1) and shown or hidden. Only what fits
    // on the terminal is drawn.
    void Render(const uint8_t* cells, int rows, int cursor_x, int cursor_y, bool cursor_visible, std::string& out);

private:
    void MoveTo(int row, int column, std::string& out);

    TerminalCaps caps_;
    int term_rows_ = 25;
    int term_columns_ = 80;
    std::vector<uint32_t> shown_;  // per screen cell: glyph | attribute << 8, or kUnknown
    bool full_ = true;
    bool bright_backgrounds_ = false;
    int at_row_ = -1, at_column_ = -1;  // where the terminal's cursor is; -1 unknown
    int attribute_ = -1;                // the terminal's current attribute; -1 unknown
    int cursor_shown_ = -1;             // 1 shown, 0 hidden, -1 unknown
};

// Fills caps.bright_background_attribute from caps.attribute.
void SetBrightBackgroundAttributes(TerminalCaps& caps);

// The UTF-8 of a CP437 byte's glyph as the sysop's terminal shows it.
const std::string& GlyphUtf8(uint8_t b);

}  // namespace pc::host
