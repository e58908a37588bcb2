// STUB: replaced by the status area work.
#include "door/console/status.h"

uint8_t StatusHelpShown = 0;
uint16_t SavedCursorShape = 0xFFFF;
void DrawStatusLine(bool) {}
void HideCursor() {}
void ShowCursor() {}
