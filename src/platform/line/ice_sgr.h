// iCE colours for a VT-style caller: such a terminal has no mode in which
// blink means a bright background, so inside an iCE picture (between
// ESC[?33h and ESC[?33l) the line's output transform sends every SGR that
// leaves blink on with the bright background colour (SGR 100-107) instead,
// and never the blink. The terminal's state is followed as a VT terminal
// reads an SGR: 0 (or nothing) resets, 5 and 6 blink, 25 stops blinking,
// 40-47 and 49 set the background; 38 and 48 with their colour arguments are
// stepped over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc::line {

struct SgrColours {
    bool blink = false;
    uint8_t background = 0;         // ANSI colour 0-7
    bool other_background = false;  // set by 48 (256 or RGB colours): no 40-47 to make bright
    bool operator==(const SgrColours&) const = default;
};

// What the SGR with these parameters (digits and ";" only) leaves.
SgrColours ApplySgr(SgrColours before, std::string_view params);

// The parameters the caller gets for this SGR inside an iCE picture, given
// the colours in force before it: blink (5, 6) left out, a background 40-47
// sent as 100-107 while blink is on, and the background added where the SGR
// turns blink on or off without naming one (unless a 48 colour is the
// background, which has no bright form). An SGR that leaves blink off and
// finds it off comes back as it was.
std::string IceSgrParameters(SgrColours before, std::string_view params);

}  // namespace pc::line
