// The local text console on top of video memory: an output window, the
// cursor, and character output with CR, LF, BEL, BS, wrap and scroll.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/speaker.h"

namespace pc {

uint8_t TextAttr = 0x07;

namespace {

struct Console {
    std::vector<uint8_t> cells;   // rows * 160 bytes, as in video memory
    int rows = kScreenRows;
    int win_x1 = 1, win_y1 = 1, win_x2 = kScreenColumns, win_y2 = kScreenRows;
    int cur_x = 1, cur_y = 1;     // screen coordinates
    uint16_t cursor_shape = 0x0607;
    uint8_t video_mode = 3;
    bool taken_over = false;
    bool message_open = false;    // a ConWriteText line is being written
    std::string message;
};
Console con;
constexpr int kMaxScreenRows = 1000;  // halvex-render's tallest window

inline uint8_t* Cell(int x, int y) { return con.cells.data() + ((y - 1) * kScreenColumns + (x - 1)) * 2; }

void BlankCells(int x1, int x2, int y) {
    uint8_t* p = Cell(x1, y);
    for (int x = x1; x <= x2; ++x) {
        *p++ = ' ';
        *p++ = TextAttr;
    }
}

void ScrollUp() {
    int width_bytes = (con.win_x2 - con.win_x1 + 1) * 2;
    for (int y = con.win_y1; y < con.win_y2; ++y) std::memmove(Cell(con.win_x1, y), Cell(con.win_x1, y + 1), width_bytes);
    BlankCells(con.win_x1, con.win_x2, con.win_y2);
}

void LineFeed() {
    if (con.cur_y < con.win_y2)
        ++con.cur_y;
    else
        ScrollUp();
}

// A message line is text written from ConWriteText to the next line feed
// with nothing else in between; a cursor move, a clear or a change of
// window means the text was a label on the screen, not a line.
constexpr std::size_t kLongestMessage = 255;
void DropMessage() {
    con.message_open = false;
    con.message.clear();
}

void Plain(uint8_t ch) {
    if (!con.taken_over) {
        if (detail::Booted()) detail::CurrentHost().PlainWrite(&ch, 1);
        return;
    }
    if (!con.message_open) return;
    if (ch == 10) {
        con.message_open = false;
        if (detail::Booted()) detail::CurrentHost().MessageLine(con.message);
        con.message.clear();
    } else if (ch != 13) {
        con.message.push_back(static_cast<char>(ch));
        if (con.message.size() > kLongestMessage) DropMessage();  // running text, not a line
    }
}

}  // namespace

namespace detail {

void ConsoleBoot(const BootOptions& options) {
    con = Console{};
    con.rows = options.screen_rows < 1 ? kScreenRows : std::min(options.screen_rows, kMaxScreenRows);
    con.video_mode = options.video_mode == 7 ? 7 : 3;
    con.win_y2 = con.rows;
    con.cells.assign(static_cast<std::size_t>(con.rows) * kScreenColumns * 2, 0);
    for (std::size_t i = 0; i < con.cells.size(); i += 2) {
        con.cells[i] = ' ';
        con.cells[i + 1] = 0x07;
    }
    TextAttr = 0x07;
}

int ScreenRows() { return con.rows; }
uint8_t* ScreenCells() { return con.cells.data(); }
CursorState Cursor() { return {con.cur_x, con.cur_y, con.cursor_shape}; }
bool TakenOver() { return con.taken_over; }

}  // namespace detail

uint8_t VideoModeAtStart() { return con.video_mode; }

uint8_t* VideoMemory(uint16_t segment) {
    uint16_t mine = con.video_mode == 7 ? kMonoVideoSegment : kColorVideoSegment;
    return segment == mine ? con.cells.data() : nullptr;
}

void ConWindow(int x1, int y1, int x2, int y2) {
    DropMessage();
    if (x1 < 1 || y1 < 1 || x2 > kScreenColumns || y2 > con.rows || x1 > x2 || y1 > y2) return;
    con.win_x1 = x1;
    con.win_y1 = y1;
    con.win_x2 = x2;
    con.win_y2 = y2;
    con.cur_x = x1;
    con.cur_y = y1;
}

void ConGotoXY(int x, int y) {
    DropMessage();
    int sx = con.win_x1 + x - 1, sy = con.win_y1 + y - 1;
    if (x < 1 || y < 1 || sx > con.win_x2 || sy > con.win_y2) return;
    con.cur_x = sx;
    con.cur_y = sy;
}

int ConWhereX() { return con.cur_x - con.win_x1 + 1; }
int ConWhereY() { return con.cur_y - con.win_y1 + 1; }

void ConClrScr() {
    DropMessage();
    for (int y = con.win_y1; y <= con.win_y2; ++y) BlankCells(con.win_x1, con.win_x2, y);
    con.cur_x = con.win_x1;
    con.cur_y = con.win_y1;
}

void ConClrEol() {
    DropMessage();
    BlankCells(con.cur_x, con.win_x2, con.cur_y);
}

void ConWriteChar(uint8_t ch) {
    switch (ch) {
        case 13:
            con.cur_x = con.win_x1;
            Plain(ch);
            return;
        case 10:
            LineFeed();
            Plain(ch);
            return;
        case 7:
            // A short beep on the speaker; with no speaker to hear
            // (HALVEX_SOUND=none), the host's own bell instead.
            if (detail::Booted() && !detail::SpeakerBeep()) detail::CurrentHost().Beep();
            return;
        case 8:
            if (con.cur_x > con.win_x1) --con.cur_x;
            Plain(ch);
            return;
        default: {
            uint8_t* p = Cell(con.cur_x, con.cur_y);
            p[0] = ch;
            p[1] = TextAttr;
            Plain(ch);
            if (con.cur_x < con.win_x2) {
                ++con.cur_x;
            } else {
                con.cur_x = con.win_x1;
                LineFeed();
            }
        }
    }
}

// ConWriteChar for each byte, done a row at a time: a run of glyphs is
// stored straight into the row's cells, and only CR, LF, BEL and BS (or
// output before the take-over, which also goes out as plain lines) take the
// byte-by-byte path. halvex-render and the ANSI interpreter feed whole files.
void ConWriteBytes(const uint8_t* bytes, std::size_t count) {
    const uint8_t* end = bytes + count;
    while (bytes < end) {
        uint8_t ch = *bytes;
        if (!con.taken_over || ch == 13 || ch == 10 || ch == 7 || ch == 8) {
            ConWriteChar(ch);
            ++bytes;
            continue;
        }
        uint8_t* cell = Cell(con.cur_x, con.cur_y);
        const uint8_t attr = TextAttr;
        int x = con.cur_x;
        while (bytes < end && x <= con.win_x2) {
            ch = *bytes;
            if (ch == 13 || ch == 10 || ch == 7 || ch == 8) break;
            cell[0] = ch;
            cell[1] = attr;
            cell += 2;
            ++x;
            ++bytes;
        }
        if (x <= con.win_x2) {
            con.cur_x = x;
        } else {
            con.cur_x = con.win_x1;
            LineFeed();
        }
    }
}

void ConWriteText(const char* text) {
    if (con.taken_over) con.message_open = true;
    while (*text) ConWriteChar(static_cast<uint8_t>(*text++));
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
void BiosSetCursorShape(uint16_t shape) { con.cursor_shape = shape; }

}  // namespace pc
