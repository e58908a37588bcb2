// UTF-8 from the caller, for terminals that send it: a character that has a
// printable CP437 form arrives as that byte, any other as "?". (The way out
// is the output transform's, platform/line/output_transform.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc::line {

class Utf8Decoder {
public:
    void Decode(uint8_t byte, std::vector<uint8_t>& out);

private:
    void Finish(std::vector<uint8_t>& out);
    char32_t code_point_ = 0;
    char32_t minimum_ = 0;  // the smallest code point this length may carry
    int needed_ = 0;        // continuation bytes still to come
};

// The CP437 byte the caller's character stands for, or '?'. The printable
// range only, although the door sends the control range's glyphs as
// characters: a character never arrives as a control code, so a caller who
// types "‼" or "◄" does not pause or resume the door's output as XOFF and
// XON would.
uint8_t Cp437ByteFor(char32_t code_point);

}  // namespace pc::line
