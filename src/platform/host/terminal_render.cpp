// The sysop terminal's renderer (see terminal_render.h).
#include "platform/host/terminal_render.h"

#include <algorithm>
#include <array>

#include "platform/cp437.h"

namespace pc::host {
namespace {

// A stored cell is a glyph byte plus an attribute byte shifted by 8, so it never exceeds 0xFFFF.
// This value therefore matches no real cell and forces a redraw.
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
constexpr int kColumns = 80;

// The table is built on the first call and kept, so drawing a cell costs only a lookup.
const std::array<std::string, 256>& Glyphs() {
    static const std::array<std::string, 256> glyphs = [] {
        std::array<std::string, 256> g;
        for (int b = 0; b < 256; ++b) AppendCp437Utf8(g[static_cast<std::size_t>(b)], static_cast<uint8_t>(b));
        return g;
    }();
    return glyphs;
}

// Digits come out lowest first into the buffer and are appended in reverse. The do loop makes 0
// give one digit; a negative value is not supported.
void AppendDecimal(std::string& out, int value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 11);
    while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

const std::string& GlyphUtf8(uint8_t b) { return Glyphs()[b]; }

// Masking with 0x7F takes the twin attribute without blink. Must run after caps.attribute is
// filled and, with 16 colours, relies on each entry ending in its final m: for 0x87 the entry of
// 0x07 gets 100 + AnsiColorOfPc(0) inserted before that letter, where it overrides the earlier
// plain background.
void SetBrightBackgroundAttributes(TerminalCaps& caps) {
    for (int a = 0; a < 256; ++a) {
        std::string& s = caps.bright_background_attribute[static_cast<std::size_t>(a)];
        s = caps.attribute[static_cast<std::size_t>(a & 0x7F)];
        if (a < 0x80 || caps.colors < 16) continue;
        // The attribute's own sequence with its background made bright:
        // ANSI terminals take SGR 100-107 after the colours.
        s.insert(s.size() - 1, ";" + std::to_string(100 + AnsiColorOfPc((a >> 4) & 7)));
    }
}

TerminalCaps TerminalCaps::Ansi(int colors) {
    TerminalCaps caps;
    caps.enter_screen = "\x1b[?1049h";
    caps.leave_screen = "\x1b[?1049l";
    caps.clear_screen = "\x1b[H\x1b[2J";
    caps.hide_cursor = "\x1b[?25l";
    caps.show_cursor = "\x1b[?25h";
    caps.reset_attributes = "\x1b[0m";
    caps.colors = colors;
    for (int a = 0; a < 256; ++a) {
        int fg = a & 15, bg = (a >> 4) & 7;
        bool bright = fg >= 8, blink = (a & 0x80) != 0;
        std::string& s = caps.attribute[static_cast<std::size_t>(a)];
        // Starting with 0 resets everything, so an attribute can follow any other without bold or
        // blink leaking into it.
        s = "\x1b[0";
        if (bright && colors < 16) s += ";1";
        if (blink) s += ";5";
        s += ';';
        AppendDecimal(s, (bright && colors >= 16 ? 90 : 30) + AnsiColorOfPc(fg));
        s += ';';
        AppendDecimal(s, 40 + AnsiColorOfPc(bg));
        s += 'm';
    }
    // Derived from the attribute table, so it has to come after the loop.
    SetBrightBackgroundAttributes(caps);
    caps.move_to = [](std::string& out, int row, int column) {
        out += "\x1b[";
        AppendDecimal(out, row + 1);
        out += ';';
        AppendDecimal(out, column + 1);
        out += 'H';
    };
    return caps;
}

TerminalRenderer::TerminalRenderer(TerminalCaps caps) : caps_(std::move(caps)) {}

void TerminalRenderer::Resize(int rows, int columns) {
    term_rows_ = std::max(rows, 1);
    term_columns_ = std::max(columns, 1);
    Invalidate();
}

void TerminalRenderer::Invalidate() { full_ = true; }

// An unchanged setting returns early and costs no redraw. A real change needs one because shown_
// records only attribute bytes, which stay equal while their look differs.
void TerminalRenderer::SetBrightBackgrounds(bool bright) {
    if (bright == bright_backgrounds_) return;
    bright_backgrounds_ = bright;
    Invalidate();
}

// An unknown position is -1 and equals no target row, so it always ends in the full move.
void TerminalRenderer::MoveTo(int row, int column, std::string& out) {
    if (at_row_ == row && at_column_ == column) return;
    if (at_row_ == row && column == at_column_ - 1)
        out += '\b';  // back over the cell just written: one byte instead of a full move
    else if (at_row_ == row && column == 0)
        out += '\r';
    else
        caps_.move_to(out, row, column);
    at_row_ = row;
    at_column_ = column;
}

// Compares each visible cell with shown_ and appends only the differences; when neither cells nor
// cursor changed, nothing is appended.
void TerminalRenderer::Render(const uint8_t* cells, int rows, int cursor_x, int cursor_y, bool cursor_visible,
                              std::string& out) {
    std::size_t cell_count = static_cast<std::size_t>(rows) * kColumns;
    if (shown_.size() != cell_count) {
        shown_.assign(cell_count, kUnknown);
        full_ = true;
    }
    if (full_) {
        full_ = false;
        std::fill(shown_.begin(), shown_.end(), kUnknown);
        // Attributes are reset before clearing, since many terminals fill the cleared area with
        // the current background.
        out += caps_.reset_attributes;
        out += caps_.clear_screen;
        attribute_ = -1;
        cursor_shown_ = -1;
        // The clear sequence also homes the cursor, so the position is known again.
        at_row_ = 0;
        at_column_ = 0;
    }
    const int visible_rows = std::min(rows, term_rows_);
    // Cells beyond the terminal's edge stay kUnknown; Resize forces a full redraw, so they appear
    // once there is room.
    const int visible_columns = std::min(kColumns, term_columns_);
    const auto& glyphs = Glyphs();
    for (int y = 0; y < visible_rows; ++y) {
        const uint8_t* row = cells + static_cast<std::size_t>(y) * kColumns * 2;
        uint32_t* seen = shown_.data() + static_cast<std::size_t>(y) * kColumns;
        for (int x = 0; x < visible_columns; ++x) {
            uint8_t ch = row[x * 2], attr = row[x * 2 + 1];
            uint32_t value = static_cast<uint32_t>(ch) | static_cast<uint32_t>(attr) << 8;
            if (seen[x] == value) continue;
            MoveTo(y, x, out);
            if (attr != attribute_) {
                out += bright_backgrounds_ ? caps_.bright_background_attribute[attr] : caps_.attribute[attr];
                attribute_ = attr;
            }
            out += glyphs[ch];
            seen[x] = value;
            // In the last column the terminal's cursor stays put with a
            // pending wrap: its position is no longer known.
            if (++at_column_ >= term_columns_) at_row_ = at_column_ = -1;
        }
    }
    // The caller counts from 1, the renderer from 0. A cursor outside the drawn area is hidden
    // rather than moved to the edge.
    int cx = cursor_x - 1, cy = cursor_y - 1;
    bool show = cursor_visible && cx >= 0 && cy >= 0 && cx < visible_columns && cy < visible_rows;
    if (show) {
        MoveTo(cy, cx, out);
        if (cursor_shown_ != 1) out += caps_.show_cursor;
        cursor_shown_ = 1;
    } else if (cursor_shown_ != 0) {
        out += caps_.hide_cursor;
        cursor_shown_ = 0;
    }
}

}  // namespace pc::host
