// Screen images: plain copies of rectangles of text video memory, and the
// re-send that draws a saved screen again on both sides.
#include "door/console/screen_save.h"

#include <cstring>

#include "door/io/dual_output.h"
#include "door/session/session.h"
#include "platform/pc.h"

namespace {

constexpr int kColumns = pc::kScreenColumns;
constexpr int kRows = pc::kScreenRows;
constexpr std::size_t kCellBytes = 2;
constexpr int kResendRows = 23;            // the output window; rows 24-25 are the status area
constexpr int kLastRowResendColumns = 78;  // row 23 stops short so the window never scrolls

// The callers pass coordinates inside the 80 x 25 screen; a rectangle outside
// it would make the copy run past the video memory, so it is left alone.
bool RectangleOnScreen(int x1, int y1, int x2, int y2) {
    return 1 <= x1 && x1 <= x2 && x2 <= kColumns && 1 <= y1 && y1 <= y2 && y2 <= kRows;
}

std::size_t CellOffset(int x, int y) {
    return (static_cast<std::size_t>(y - 1) * kColumns + static_cast<std::size_t>(x - 1)) * kCellBytes;
}

}  // namespace

void SaveScreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer) {
    if (!RectangleOnScreen(x1, y1, x2, y2)) return;
    const std::size_t row_bytes = static_cast<std::size_t>(x2 - x1 + 1) * kCellBytes;
    const uint8_t* video = pc::VideoMemory(DoorSession.VideoSegment);
    for (int y = y1; y <= y2; ++y, buffer += row_bytes) {
        // A segment without memory behind it (not the current mode's) reads as
        // an empty screen rather than as whatever the buffer held.
        if (video == nullptr)
            std::memset(buffer, 0, row_bytes);
        else
            std::memcpy(buffer, video + CellOffset(x1, y), row_bytes);
    }
}

void RestoreScreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer) {
    if (!RectangleOnScreen(x1, y1, x2, y2)) return;
    uint8_t* video = pc::VideoMemory(DoorSession.VideoSegment);
    if (video == nullptr) return;
    const std::size_t row_bytes = static_cast<std::size_t>(x2 - x1 + 1) * kCellBytes;
    for (int y = y1; y <= y2; ++y, buffer += row_bytes) std::memcpy(video + CellOffset(x1, y), buffer, row_bytes);
}

void ResendSavedScreen(const ScreenImage& image, int16_t x, int16_t y, int16_t fore, int16_t back) {
    DoorSetColor(fore, back);
    DoorClrScr();
    // Every cell is one character through the dual output, so both screens
    // get the same bytes. No CR or LF: each full row wraps by itself at
    // column 80. A cell's byte goes out as it is, control bytes included,
    // so the caller's terminal receives the very bytes the screen holds.
    uint8_t last_attr = 0;
    for (int row = 1; row <= kResendRows; ++row) {
        const int columns = row == kResendRows ? kLastRowResendColumns : kColumns;
        for (int column = 1; column <= columns; ++column) {
            const std::size_t at = CellOffset(column, row);
            const uint8_t character = image.bytes[at];
            const uint8_t attr = image.bytes[at + 1];
            if (DoorSession.AnsiEnabled && attr != last_attr) {
                last_attr = attr;
                DoorWrite(AnsiColorCode(attr));
            }
            String255 cell;
            cell += static_cast<char>(character);
            DoorWrite(cell);
        }
    }
    DoorSetColor(fore, back);
    // Blanks cell 79 of row 23 and leaves the cursor on it; column 80 is
    // still blank from the clear.
    DoorWrite(" \b");
    DoorGotoXY(x, y);
}
