// The two numberings of the eight colours. The PC's colour bits are blue 1,
// green 2, red 4 (bits 0-2 of an attribute's foreground or background); an
// ANSI colour number (SGR 30-37, 40-47, and the terminals that take them) is
// red 1, green 2, blue 4. The two orders are each other's mirror, so one
// table turns either numbering into the other.
#pragma once

#include <cstdint>

inline constexpr uint8_t kPcAnsiColorSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Only the low three bits are looked at: the bright and blink bits above
// them are not colours of their own.
constexpr uint8_t AnsiColorOfPc(int pc_color) { return kPcAnsiColorSwap[pc_color & 7]; }
constexpr uint8_t PcColorOfAnsi(int ansi_color) { return kPcAnsiColorSwap[ansi_color & 7]; }
