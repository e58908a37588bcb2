// STUB: replaced by the screen image work.
#include "door/console/screen.h"

ScreenImage ShellScreen;
void SaveScreen(int16_t, int16_t, int16_t, int16_t, uint8_t*) {}
void RestoreScreen(int16_t, int16_t, int16_t, int16_t, const uint8_t*) {}
void ResendSavedScreen(const ScreenImage&, int16_t, int16_t, int16_t, int16_t) {}
