// STUB: replaced by the viewer work.
#include "viewer/display.h"

void ViewAnsiFile(const String255&) {}
bool NumLockOn() { return false; }
void ParkCursor() {}
