// The sysop's status area on rows 24-25 of the local screen: who is online
// and how the caller's time stands, or the page of the sysop's keys.
//
// It is drawn straight through the console (never through the ANSI
// interpreter, never to the caller) inside its own two-row window, and puts
// the output window (rows 1-23), the cursor and the colour back afterwards.
//
// Nothing drawn here may scroll the two-row window: the console wraps at
// column 80 at once, and a character written in the window's bottom-right
// cell scrolls it up a row. So every field is cut at the end of the row it
// starts on, and on the bottom row it stops at column 79:
//   - the time numbers have a 3-column field (columns 77-79); a value of 1000
//     or more is shown as "999" and one below -99 as "-99", so the two
//     numbers always stand one above the other and never reach column 80;
//   - a long user name or title is cut where its row ends;
//   - the security level (at most 6 characters) and the rate in parentheses
//     (at most 13) always fit where they stand.
#include "door/console/status.h"

#include <algorithm>
#include <string>

#include "door/io/current_attr.h"
#include "door/io/input.h"
#include "door/session/session.h"
#include "platform/pc.h"

StatusLineState StatusLine;

namespace {

constexpr uint8_t kStatusAttr = 0x70;  // black on light grey
constexpr uint16_t kShapeNotRead = 0xFFFF;
constexpr uint16_t kHiddenCursorShape = 0x2000;  // bit 5 of the start line hides it
constexpr int kStatusTopRow = 24;
constexpr int kStatusBottomRow = 25;
constexpr int kOutputBottomRow = 23;
constexpr int kTimeFieldColumns = 3;
constexpr int kTimeShownMax = 999;
constexpr int kTimeShownMin = -99;

void ReadCursorShapeOnce() {
    if (StatusLine.SavedCursorShape == kShapeNotRead) StatusLine.SavedCursorShape = pc::BiosGetCursorShape();
}

// Goes to (column, row) of the status window and writes as much of the text
// as fits before the end of the row the cursor stands on. When the go-to is
// outside the window the console ignores it and the text goes wherever the
// cursor stands, with the same cut.
void WriteField(int column, int row, std::string_view text) {
    pc::ConGotoXY(column, row);
    int room = pc::kScreenColumns - pc::ConWhereX() + 1;
    if (pc::ConWhereY() == kStatusBottomRow - kStatusTopRow + 1) --room;  // bottom-right cell scrolls
    std::size_t count = std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::max(room, 0)));
    for (std::size_t i = 0; i < count; ++i) pc::ConWriteChar(static_cast<uint8_t>(text[i]));
}

// A minute count right-aligned in its 3-column field, held to what fits.
std::string TimeField(int16_t minutes) {
    int shown = std::clamp<int>(minutes, kTimeShownMin, kTimeShownMax);
    std::string digits = std::to_string(shown);
    return std::string(kTimeFieldColumns - digits.size(), ' ') + digits;
}

void DrawCallerPage() {
    const DoorSessionRecord& s = DoorSession;
    WriteField(2, 1, s.UserName.str() + " ");
    WriteField(40 - static_cast<int>(s.ProgramTitle.size() / 2), 1, s.ProgramTitle.view());
    WriteField(66, 1, "Time On  : " + TimeField(MinutesOn()));
    WriteField(2, 2, "Security Level: " + std::to_string(s.SecurityLevel));
    WriteField(33, 2, "[HOME] For Help");
    std::string rate = "(";
    rate += s.BaudRate != 0 ? std::to_string(s.BaudRate) : "LOCAL";
    rate += ")";
    WriteField(55 - static_cast<int>(rate.size() / 2), 2, rate);
    WriteField(66, 2, "Time Left :" + TimeField(TimeLeft()));
}

void DrawHelpPage() {
    WriteField(2, 1, "[F6] Take 5 Minutes");
    WriteField(30, 1, "[ALT]+[D] Drop To DOS");
    WriteField(65, 1, "[F9] Quit Door");
    WriteField(2, 2, "[F7] Give 5 Minutes");
    WriteField(30, 2, "[F10] Chat Mode");
}

}  // namespace

void HideCursor() {
    ReadCursorShapeOnce();
    pc::BiosSetCursorShape(kHiddenCursorShape);
}

void ShowCursor() {
    ReadCursorShapeOnce();
    pc::BiosSetCursorShape(StatusLine.SavedCursorShape);
}

void DrawStatusLine(bool clear) {
    HideCursor();
    int column = pc::ConWhereX();
    int row = pc::ConWhereY();
    uint8_t attr = CurrentAttr;

    pc::ConWindow(1, kStatusTopRow, pc::kScreenColumns, kStatusBottomRow);
    CurrentAttr = kStatusAttr;
    if (clear) pc::ConClrScr();
    if (StatusLine.StatusHelpShown)
        DrawHelpPage();
    else
        DrawCallerPage();

    // Always the door's output window, whatever was set before.
    pc::ConWindow(1, 1, pc::kScreenColumns, kOutputBottomRow);
    pc::ConGotoXY(column, row);
    CurrentAttr = attr;
    ShowCursor();
}
