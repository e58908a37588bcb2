// The PC's text-mode font as the VGA draws it: 256 glyphs of code page 437,
// 8 pixels wide and 16 high, each row a byte with bit 7 the leftmost pixel.
// The VGA shows them in cells 9 pixels wide: the ninth column repeats the
// eighth for the line-drawing glyphs C0h-DFh, so their lines join, and is
// blank for every other glyph.
#pragma once

#include <cstdint>

constexpr int kGlyphRows = 16;
constexpr int kGlyphColumns = 8;
constexpr int kCellColumns = 9;

extern const uint8_t kVgaGlyphs[256][kGlyphRows];

// Whether a glyph's ninth column repeats its eighth.
constexpr bool GlyphJoinsRight(uint8_t glyph) { return glyph >= 0xC0 && glyph <= 0xDF; }
