// UTF-8 on the caller's line, for terminals that expect it. On the way out a
// printable CP437 byte becomes its Unicode character; controls, escape
// sequences and ANSI music (ESC "[M" up to 0Eh) pass untouched, so the
// caller's terminal still acts on them. On the way in a UTF-8 character that
// has a CP437 form arrives as that byte, any other as "?".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc::line {

class Utf8Encoder {
public:
    void Encode(uint8_t byte, std::vector<uint8_t>& out);

private:
    enum class State { kText, kEsc, kCsiStart, kCsi, kMusic };
    State state_ = State::kText;
};

class Utf8Decoder {
public:
    void Decode(uint8_t byte, std::vector<uint8_t>& out);

private:
    void Finish(std::vector<uint8_t>& out);
    char32_t code_point_ = 0;
    char32_t minimum_ = 0;     // the smallest code point this length may carry
    int needed_ = 0;           // continuation bytes still to come
};

// The CP437 byte the caller's character stands for, or '?' (the printable
// range only: a character never arrives as a control code).
uint8_t Cp437ByteFor(char32_t code_point);

}  // namespace pc::line
