// The sysop's status area on rows 24-25 of the local screen.
#pragma once

#include <cstdint>

// HOME toggles it: false shows the caller page, true the sysop's key page.
extern uint8_t StatusHelpShown;
// The cursor shape read from the BIOS at the first drawing; FFFFh until then.
extern uint16_t SavedCursorShape;

// Draws the area (blanked first when clear), leaving the output window at
// rows 1-23 and the cursor, the colour and the cursor shape as they were.
void DrawStatusLine(bool clear);
void HideCursor();
void ShowCursor();
