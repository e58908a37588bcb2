// The menu header, centred text and frames.
#pragma once

#include <cstdint>

#include "common/string255.h"

extern const char* const FrameSets[6];  // six characters each, CP437
extern const char* const HeaderNotice;  // row 2 of every menu screen

void DrawHeader(const String255& title);
void CenterText(int16_t row, const String255& text);
void DrawBox(const char* set, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t fg, int16_t bg);
