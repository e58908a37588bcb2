// What the utf8 and vt line options make of the door's output. The caller's
// terminal reads the stream as text, escape sequences and ANSI music (ESC
// "[M" up to 0Eh); the options change text and add to clear screens, and
// leave every byte of a sequence or a tune as it is, so the caller's
// terminal still acts on them.
//
// - utf8: a text byte that an ANSI-BBS terminal draws as a character leaves
//   as its Unicode character (IsUtf8Glyph); the controls stay bytes.
// - vt: a VT-style terminal clears on ESC[2J without moving the cursor,
//   where an ANSI-BBS terminal and the sysop's screen also go home, so every
//   clear screen is followed by ESC[H. A clear screen is what the caller's
//   terminal clears the whole screen on: "J" with a first parameter of 2
//   and nothing but digits and ";" before it (ESC[2J, ESC[02J, ESC[2;0J).
//   A form feed stays as it is. Inside an iCE picture (from ESC[?33h to
//   ESC[?33l) an SGR that leaves blink on is sent with the bright background
//   instead of the blink (ice_sgr.h); each sequence is then held until its
//   final byte, since what it becomes is known only there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ansi/tokenizer.h"
#include "platform/line/ice_sgr.h"

namespace pc::line {

// Whether the byte leaves a utf8 line as a character: every byte from 20h up
// except 7Fh, and the PC's glyphs in the control range (the menu's 18h and
// 19h arrows among them). NUL, BEL, BS, HT, LF, FF, CR, ESC and DEL stay
// controls, since the caller's terminal acts on them.
constexpr bool IsUtf8Glyph(uint8_t b) {
    if (b >= 0x20) return b != 0x7F;
    switch (b) {
    case 0x00:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0C:
    case 0x0D:
    case 0x1B: return false;
    default: return true;
    }
}

class OutputTransform {
public:
    OutputTransform() = default;
    OutputTransform(bool utf8, bool vt) : utf8_(utf8), vt_(vt) {}
    bool Active() const { return utf8_ || vt_; }

    // Appends what the caller receives for one byte of the door's.
    void Put(uint8_t byte, std::vector<uint8_t>& out);
    // The same for a run of bytes (the UART's staged output): text without
    // utf8 is copied as a whole.
    void PutRun(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& out);

private:
    struct Sink;

    bool utf8_ = false;
    bool vt_ = false;
    ansi::Tokenizer cut_{/*read_music=*/true};
    // The sequence's first parameter, and whether every parameter byte so
    // far was a digit or ";" (ESC[?2J and the like are no clear screen).
    uint32_t first_param_ = 0;
    bool in_first_param_ = true;
    bool plain_params_ = true;
    // vt: the parameter text of the sequence being read (up to a cap, past
    // which it is not looked at), whether the caller is in iCE colours, the
    // colours the picture has set, and the bytes of a sequence held back
    // from "[" on inside iCE colours.
    static constexpr std::size_t kMostParamsLooked = 64;
    std::string params_;
    bool ice_ = false;
    SgrColours colours_;
    bool holding_ = false;
    std::vector<uint8_t> held_;
};

}  // namespace pc::line
