// The viewer's drawing routines: the menu header, centred text and frames.
// Everything goes through the dual output, so the caller and the local
// screen see the same bytes.
#include "viewer/header_and_frames.h"

#include <cstring>

#include "door/io/dual_output.h"
#include "door/session/session.h"

const char* const FrameSets[6] = {"\xDA\xBF\xC4\xB3\xC0\xD9", "\xC9\xBB\xCD\xBA\xC8\xBC", "\xD5\xB8\xCD\xB3\xD4\xBE",
                                  "\xD6\xB7\xC4\xBA\xD3\xBD", "\xDB\xDB\xDB\xDB\xDB\xDB", "\xFE\xFE\xFE\xFE\xFE\xFE"};

// Row 2 of every menu screen.
const char* const HeaderNotice = "All art remains the property of its artists";

namespace {

// A frame set shorter than six characters draws blanks for the missing ones
// instead of reading past its end.
char FrameChar(const char* set, int index) {
    if (set == nullptr) return ' ';
    std::size_t len = strnlen(set, 6);
    return index < static_cast<int>(len) ? set[index] : ' ';
}

}  // namespace

void DrawHeader(const String255& title) {
    DoorSetColor(0, 0);
    DoorClrScr();
    DoorSetColor(11, 0);
    CenterText(1, title);
    DoorSetColor(5, 0);
    CenterText(2, HeaderNotice);
    DoorSetColor(14, 0);
    DoorWriteLn("");
    DoorSetColor(7, 0);
    DoorWriteLn("");
}

// A text longer than 81 characters would need a column left of the screen.
// It is put in column 1 and cut to the 80 characters that fit on its row, so
// that it never runs over the rows below it (a file name on the error screen
// would otherwise overwrite the next message, and a long board name the
// footer). Without ANSI the text is written whole and the caller's terminal
// wraps it.
void CenterText(int16_t row, const String255& text) {
    int half = static_cast<int>(text.len) / 2;
    if (DoorSession.AnsiEnabled) {
        if (text.len > 81) {
            DoorGotoXY(1, row);
            String255 cut;
            cut.Assign(reinterpret_cast<const char*>(text.ch), 80);
            DoorWrite(cut);
            return;
        }
        DoorGotoXY(static_cast<int16_t>(41 - half), row);
        DoorWrite(text);
    } else {
        int blanks = 40 - half;
        for (int i = 0; i < blanks; ++i) DoorWrite(" ");
        DoorWriteLn(text);
    }
}

namespace {
// A frame edge: its corner, the line, the other corner. Written in pieces so
// that no width is cut at 255 characters.
void WriteFrameEdge(char left, char fill, int inner, char right) {
    String255 piece;
    piece += left;
    for (int i = 0; i < inner; ++i) {
        if (piece.len == 255) {
            DoorWrite(piece);
            piece = String255();
        }
        piece += fill;
    }
    if (piece.len == 255) {
        DoorWrite(piece);
        piece = String255();
    }
    piece += right;
    DoorWrite(piece);
}
}  // namespace

void DrawBox(const char* set, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t fg, int16_t bg) {
    int16_t saved_fg = DoorGetFore();
    int16_t saved_bg = DoorGetBack();
    DoorSetColor(fg, bg);
    int inner = x2 - x1 - 1;
    DoorGotoXY(x1, y1);
    WriteFrameEdge(FrameChar(set, 0), FrameChar(set, 2), inner, FrameChar(set, 1));
    String255 side;
    side += FrameChar(set, 3);
    for (int row = y1 + 1; row <= y2 - 1; ++row) {
        DoorGotoXY(x1, static_cast<int16_t>(row));
        DoorWrite(side);
        DoorGotoXY(x2, static_cast<int16_t>(row));
        DoorWrite(side);
    }
    DoorGotoXY(x1, y2);
    WriteFrameEdge(FrameChar(set, 4), FrameChar(set, 2), inner, FrameChar(set, 5));
    DoorSetColor(saved_fg, saved_bg);
}
