/*
 * Decodes UTF-8 a byte at a time, holding an unfinished character in the decoder between calls, so
 * each stream needs its own. Decode gathers the bits, Finish checks the completed code point, and
 * Cp437ByteFor looks it up.
 */
#include "platform/line/utf8_input.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/cp437.h"

namespace pc::line {
namespace {

// Code point to byte for 80h-FFh, sorted for a binary search.
struct Reverse {
    std::array<std::pair<char32_t, uint8_t>, 128> entries{};
    Reverse() {
        for (int b = 0x80; b < 0x100; ++b)
            entries[static_cast<std::size_t>(b - 0x80)] = {Cp437ToUnicode[b], static_cast<uint8_t>(b)};
        std::sort(entries.begin(), entries.end());
    }
};

}  // namespace

uint8_t Cp437ByteFor(char32_t code_point) {
    if (code_point >= 0x20 && code_point < 0x7F) return static_cast<uint8_t>(code_point);
    static const Reverse reverse;
    // Byte 0 sorts before every entry with the same code point, so the search cannot step past a
    // match.
    auto it =
        std::lower_bound(reverse.entries.begin(), reverse.entries.end(), std::pair<char32_t, uint8_t>{code_point, 0});
    if (it != reverse.entries.end() && it->first == code_point) return it->second;
    return '?';
}

void Utf8Decoder::Finish(std::vector<uint8_t>& out) {
    // Rejects overlong forms and surrogates: E0 80 AF yields 2Fh, below its minimum of 800h.
    bool valid =
        code_point_ >= minimum_ && code_point_ <= 0x10FFFF && !(code_point_ >= 0xD800 && code_point_ <= 0xDFFF);
    out.push_back(valid ? Cp437ByteFor(code_point_) : static_cast<uint8_t>('?'));
}

void Utf8Decoder::Decode(uint8_t b, std::vector<uint8_t>& out) {
    if (b >= 0x80 && b < 0xC0) {
        if (needed_ == 0) {
            out.push_back('?');  // a continuation byte without a start
            return;
        }
        // E2 96 88 builds 2h, 96h, then 2588h.
        code_point_ = (code_point_ << 6) | (b & 0x3F);
        if (--needed_ == 0) Finish(out);
        return;
    }
    // The interrupting byte is still handled below: C3 41 gives "?A".
    if (needed_ > 0) {  // the character was cut short
        out.push_back('?');
        needed_ = 0;
    }
    if (b < 0x80) {
        // Bypasses Cp437ByteFor, so control codes such as ESC survive.
        out.push_back(b);
    } else if (b >= 0xC2 && b <= 0xDF) {
        code_point_ = b & 0x1F;
        needed_ = 1;
        minimum_ = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        code_point_ = b & 0x0F;
        needed_ = 2;
        minimum_ = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        code_point_ = b & 0x07;
        needed_ = 3;
        minimum_ = 0x10000;
    } else {
        out.push_back('?');  // C0, C1, F5-FF never start a character
    }
}

}  // namespace pc::line
