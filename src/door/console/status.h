// The sysop's status area on rows 24-25 of the local screen.
#pragma once

#include <cstdint>

extern uint8_t StatusHelpShown;
extern uint16_t SavedCursorShape;

void DrawStatusLine(bool clear);
void HideCursor();
void ShowCursor();
