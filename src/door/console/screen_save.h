// Screen images: copies of text video memory, and drawing one again on both sides.
#pragma once

#include <cstdint>

struct ScreenImage {
    uint8_t bytes[4000] = {};
};

void SaveScreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer);
void RestoreScreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer);
void ResendSavedScreen(const ScreenImage& image, int16_t x, int16_t y, int16_t fore, int16_t back);
