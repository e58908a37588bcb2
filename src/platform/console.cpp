// The local text console on top of video memory: an output window, the
// cursor, and character output with CR, LF, BEL, BS, wrap and scroll.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "platform/glyph_cells.h"
#include "platform/machine.h"
#include "platform/speaker.h"

namespace pc {

uint8_t TextAttr = 0x07;

namespace {

constexpr std::size_t kCellBytes = 2;
constexpr std::size_t kRowBytes = kScreenColumns * kCellBytes;

struct Console {
    std::vector<uint8_t> cells;  // rows * 160 bytes, as in video memory
    int rows = kScreenRows;
    int win_x1 = 1, win_y1 = 1, win_x2 = kScreenColumns, win_y2 = kScreenRows;
    int cur_x = 1, cur_y = 1;  // screen coordinates
    // A window of whole rows scrolls by turning its rows round rather than
    // moving them: its top row is stored `turn` rows down its block, the
    // rows below it follow, and the last ones wrap round to the block's
    // start. Video memory is put back in order (turn 0) whenever anyone
    // else may look at it, so no reader ever sees the turned rows.
    int turn = 0;
    uint16_t cursor_shape = 0x0607;
    // Bit 7 of an attribute blinks, as at start, or (false) selects a bright
    // background: the attribute controller's blink enable.
    bool blink = true;
    uint8_t video_mode = 3;
    bool taken_over = false;
    std::vector<uint8_t> straighten_scratch;
};
Console con;
constexpr int kMaxScreenRows = 5000;  // halvex-render's tallest window (--rows all)

int WindowRows() { return con.win_y2 - con.win_y1 + 1; }
bool WholeRows() { return con.win_x1 == 1 && con.win_x2 == kScreenColumns; }
uint8_t* WindowBlock() { return con.cells.data() + static_cast<std::size_t>(con.win_y1 - 1) * kRowBytes; }

// Where screen row y (inside the window) is stored.
inline uint8_t* RowCells(int y) {
    int stored = y + con.turn;
    if (stored > con.win_y2) stored -= WindowRows();
    return con.cells.data() + static_cast<std::size_t>(stored - 1) * kRowBytes;
}
inline uint8_t* Cell(int x, int y) { return RowCells(y) + static_cast<std::size_t>(x - 1) * kCellBytes; }

// One cell, character then attribute, in a single store.
inline void StoreCell(uint8_t* p, uint8_t ch, uint8_t attr) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t cell = static_cast<uint16_t>(ch | attr << 8);
        std::memcpy(p, &cell, sizeof cell);
    } else {
        p[0] = ch;
        p[1] = attr;
    }
}

// Blanks in TextAttr, a row's worth at a time.
void BlankCells(uint8_t* p, int count) {
    uint8_t blank_row[kRowBytes];
    const uint8_t attr = TextAttr;
    for (std::size_t at = 0; at < kRowBytes; at += kCellBytes) StoreCell(blank_row + at, ' ', attr);
    for (; count >= kScreenColumns; count -= kScreenColumns, p += kRowBytes) std::memcpy(p, blank_row, kRowBytes);
    std::memcpy(p, blank_row, static_cast<std::size_t>(count) * kCellBytes);
}

// Puts the window's rows back in the order video memory has them.
void Straighten() {
    if (con.turn == 0) return;
    const std::size_t block_bytes = static_cast<std::size_t>(WindowRows()) * kRowBytes;
    const std::size_t head_bytes = static_cast<std::size_t>(con.turn) * kRowBytes;
    uint8_t* block = WindowBlock();
    con.straighten_scratch.assign(block, block + head_bytes);
    std::memmove(block, block + head_bytes, block_bytes - head_bytes);
    std::memcpy(block + block_bytes - head_bytes, con.straighten_scratch.data(), head_bytes);
    con.turn = 0;
}

void ScrollUp() {
    if (WholeRows()) {
        // The old top row becomes the new bottom row.
        if (++con.turn == WindowRows()) con.turn = 0;
    } else {
        const std::size_t width_bytes = static_cast<std::size_t>(con.win_x2 - con.win_x1 + 1) * kCellBytes;
        for (int y = con.win_y1; y < con.win_y2; ++y)
            std::memmove(Cell(con.win_x1, y), Cell(con.win_x1, y + 1), width_bytes);
    }
    BlankCells(Cell(con.win_x1, con.win_y2), con.win_x2 - con.win_x1 + 1);
}

void LineFeed() {
    if (con.cur_y < con.win_y2)
        ++con.cur_y;
    else
        ScrollUp();
}

// A byte the console drew also goes to the sysop's terminal as part of a
// plain line until the screen is taken over; after it, the screen is all.
void CopyToPlain(uint8_t ch) {
    if (!con.taken_over && detail::Booted()) detail::CurrentHost().PlainWrite(&ch, 1);
}

// Draws the glyphs from p on into the row's cells from cell on, at most
// room of them, up to the first byte that is not a glyph or the end;
// returns how many it drew and leaves p past them.
int GlyphRun(const uint8_t*& p, const uint8_t* end, uint8_t* cell, int room, const ConStopBytes& stop, uint8_t attr) {
    int taken = 0;
    if (stop.controls_only) {
        while (end - p >= detail::kGlyphBlock) {
            const int glyphs = std::min(detail::FirstControl(detail::Load16(p)), room - taken);
            detail::DrawBlock(p, cell + static_cast<std::size_t>(taken) * kCellBytes, attr, glyphs);
            p += glyphs;
            taken += glyphs;
            if (taken == room) return taken;
            if (glyphs == detail::kGlyphBlock) continue;
            // A control byte: a control glyph is drawn as any other.
            if (!stop.glyphs[*p]) return taken;
            StoreCell(cell + static_cast<std::size_t>(taken) * kCellBytes, *p++, attr);
            if (++taken == room) return taken;
        }
    }
    for (; taken < room && p < end && stop.glyphs[*p]; ++taken)
        StoreCell(cell + static_cast<std::size_t>(taken) * kCellBytes, *p++, attr);
    return taken;
}

}  // namespace

namespace detail {

void ConsoleBoot(const BootOptions& options) {
    con = Console{};
    con.rows = options.screen_rows < 1 ? kScreenRows : std::min(options.screen_rows, kMaxScreenRows);
    con.video_mode = options.video_mode == 7 ? 7 : 3;
    con.win_y2 = con.rows;
    con.cells.assign(static_cast<std::size_t>(con.rows) * kRowBytes + detail::kGlyphBlockCellBytes, 0);
    TextAttr = 0x07;
    BlankCells(con.cells.data(), con.rows * kScreenColumns);
}

int ScreenRows() { return con.rows; }
uint8_t* ScreenCells() {
    Straighten();
    return con.cells.data();
}
CursorState Cursor() { return {con.cur_x, con.cur_y, con.cursor_shape}; }
bool TakenOver() { return con.taken_over; }

}  // namespace detail

uint8_t VideoModeAtStart() { return con.video_mode; }

uint8_t* VideoMemory(uint16_t segment) {
    uint16_t mine = con.video_mode == 7 ? kMonoVideoSegment : kColorVideoSegment;
    if (segment != mine) return nullptr;
    Straighten();
    return con.cells.data();
}

void ConWindow(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || y1 < 1 || x2 > kScreenColumns || y2 > con.rows || x1 > x2 || y1 > y2) return;
    Straighten();
    con.win_x1 = x1;
    con.win_y1 = y1;
    con.win_x2 = x2;
    con.win_y2 = y2;
    con.cur_x = x1;
    con.cur_y = y1;
}

void ConGotoXY(int x, int y) {
    int sx = con.win_x1 + x - 1, sy = con.win_y1 + y - 1;
    if (x < 1 || y < 1 || sx > con.win_x2 || sy > con.win_y2) return;
    con.cur_x = sx;
    con.cur_y = sy;
}

int ConWhereX() { return con.cur_x - con.win_x1 + 1; }
int ConWhereY() { return con.cur_y - con.win_y1 + 1; }

void ConClrScr() {
    if (WholeRows()) {
        // Every row is blanked, so the order they were stored in is moot.
        con.turn = 0;
        BlankCells(WindowBlock(), WindowRows() * kScreenColumns);
    } else {
        for (int y = con.win_y1; y <= con.win_y2; ++y) BlankCells(Cell(con.win_x1, y), con.win_x2 - con.win_x1 + 1);
    }
    con.cur_x = con.win_x1;
    con.cur_y = con.win_y1;
}

void ConClrEol() { BlankCells(Cell(con.cur_x, con.cur_y), con.win_x2 - con.cur_x + 1); }

void ConWriteChar(uint8_t ch) {
    switch (ch) {
    case 13:
        con.cur_x = con.win_x1;
        CopyToPlain(ch);
        return;
    case 10:
        LineFeed();
        CopyToPlain(ch);
        return;
    case 7:
        // A short beep on the speaker; with no speaker to hear
        // (HALVEX_SOUND=none), the host's own bell instead.
        if (detail::Booted() && !detail::SpeakerBeep()) detail::CurrentHost().Beep();
        return;
    case 8:
        if (con.cur_x > con.win_x1) --con.cur_x;
        CopyToPlain(ch);
        return;
    default:
        StoreCell(Cell(con.cur_x, con.cur_y), ch, TextAttr);
        CopyToPlain(ch);
        if (con.cur_x < con.win_x2) {
            ++con.cur_x;
        } else {
            con.cur_x = con.win_x1;
            LineFeed();
        }
    }
}

std::size_t ConWriteBytes(const uint8_t* bytes, std::size_t count, const ConStopBytes& stop) {
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + count;
    const uint8_t attr = TextAttr;
    while (p < end && !stop.stops[*p]) {
        // Output before the take-over also goes out as plain lines, byte by
        // byte; so do the console's controls.
        if (!con.taken_over || !stop.glyphs[*p]) {
            ConWriteChar(*p++);
            continue;
        }
        // One row's stretch at a time: from the cursor to the window's edge.
        const int room = con.win_x2 - con.cur_x + 1;
        const int taken = GlyphRun(p, end, Cell(con.cur_x, con.cur_y), room, stop, attr);
        if (taken < room) {
            con.cur_x += taken;
        } else {
            con.cur_x = con.win_x1;
            LineFeed();
        }
    }
    return static_cast<std::size_t>(p - bytes);
}

void ConWriteText(const char* text) {
    while (*text) ConWriteChar(static_cast<uint8_t>(*text++));
}

void SysopMessage(std::string_view cp437_line) {
    std::string kept;
    for (char c : cp437_line) {
        ConWriteChar(static_cast<uint8_t>(c));
        if (c != 7) kept.push_back(c);
    }
    ConWriteChar(13);
    ConWriteChar(10);
    if (con.taken_over && detail::Booted()) detail::CurrentHost().MessageLine(kept);
}

void ConTakeOver() {
    if (con.taken_over) return;
    con.taken_over = true;
    detail::CurrentHost().TakeOver();
}

std::string ConReadLine() {
    std::string line;
    for (;;) {
        uint8_t c = KbdReadKey();
        if (c == 0) {  // an extended key: drop its scan code
            KbdReadKey();
            continue;
        }
        if (c == 13) {
            ConWriteChar(13);
            ConWriteChar(10);
            return line;
        }
        if (c == 8) {
            if (!line.empty()) {
                line.pop_back();
                ConWriteChar(8);
                ConWriteChar(' ');
                ConWriteChar(8);
            }
            continue;
        }
        if (c < 32 || line.size() >= 255) continue;
        line.push_back(static_cast<char>(c));
        ConWriteChar(c);
    }
}

uint16_t BiosGetCursorShape() { return con.cursor_shape; }
void BiosSetBlink(bool blink) { con.blink = blink; }
bool BiosBlinkEnabled() { return con.blink; }
void BiosSetCursorShape(uint16_t shape) { con.cursor_shape = shape; }

}  // namespace pc
