// The sysop's status area on rows 24-25 of the local screen.
#pragma once

#include <cstdint>

struct StatusLineState {
    // HOME toggles it: false shows the caller page, true the sysop's key page.
    uint8_t StatusHelpShown = 0;
    // The cursor shape read from the BIOS at the first drawing; FFFFh until then.
    uint16_t SavedCursorShape = 0xFFFF;
};
extern StatusLineState StatusLine;

// Draws the area (blanked first when clear), leaving the output window at
// rows 1-23 and the cursor, the colour and the cursor shape as they were.
void DrawStatusLine(bool clear);
void HideCursor();
void ShowCursor();
