// What the parameter text of a control sequence (the digits and ";" between
// "ESC[" and the final byte) means to the local ANSI interpreter.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr bool IsAnsiDigit(uint8_t b) { return b >= '0' && b <= '9'; }
constexpr bool IsParameterByte(uint8_t b) { return IsAnsiDigit(b) || b == ';'; }

// What a parameter text means to the final bytes that read numbers from
// it: its first number (what the moves and ESC[2J take) and what its numbers
// do to the attribute as colours (what "m" does), as attr AND keep OR set.
// Each number is read as its leading digits, wrapping modulo 65536; an
// empty one (";;" or ";" before the final byte) reads as 0.
struct AnsiParameters {
    uint16_t first = 0;
    uint8_t keep = 0xFF;
    uint8_t set = 0;

    uint8_t Colour(uint8_t attr) const { return static_cast<uint8_t>((attr & keep) | set); }
};

// Reads the parameter text from text on, up to the first byte that is not a
// digit or ";" or up to limit, whichever comes first; `end` is left on the
// first byte not read.
AnsiParameters ReadAnsiParameters(const uint8_t* text, const uint8_t* limit, const uint8_t*& end);

// The same for a parameter text the tokenizer has cut, count bytes of
// parameter bytes (30h-3Fh) that the caller can read on up to
// readable_end; plain says whether all of them are digits or ";", the only
// text the interpreter's sequences hold.
AnsiParameters ReadCutAnsiParameters(const uint8_t* text, std::size_t count, const uint8_t* readable_end, bool& plain);

// Both keep the meanings of recent short texts; the door's reset empties
// that memo, so a fresh start reads every text afresh (the meanings it
// gives are the same either way).
void ForgetAnsiParameterTexts();
