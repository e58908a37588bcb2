#include "platform/line_utf8.h"

#include <algorithm>
#include <array>
#include <utility>

#include "door/cp437.h"

namespace pc::line {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kMusicEnd = 0x0E;

// Printable: what a terminal draws rather than acts on. 00h-1Fh and 7Fh are
// controls on the caller's terminal even though the PC draws glyphs for them.
bool Printable(uint8_t b) { return b >= 0x20 && b != 0x7F; }

void AppendGlyph(uint8_t b, std::vector<uint8_t>& out) {
    if (b < 0x80) {
        out.push_back(b);
        return;
    }
    char bytes[4] = {};
    std::size_t n = EncodeUtf8(Cp437ToUnicode[b], bytes);
    out.insert(out.end(), bytes, bytes + n);
}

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
    auto it = std::lower_bound(reverse.entries.begin(), reverse.entries.end(),
                               std::pair<char32_t, uint8_t>{code_point, 0});
    if (it != reverse.entries.end() && it->first == code_point) return it->second;
    return '?';
}

void Utf8Encoder::Encode(uint8_t b, std::vector<uint8_t>& out) {
    switch (state_) {
    case State::kText:
        if (b == kEsc) {
            state_ = State::kEsc;
            out.push_back(b);
        } else if (Printable(b)) {
            AppendGlyph(b, out);
        } else {
            out.push_back(b);
        }
        return;
    case State::kEsc:
        out.push_back(b);
        if (b == '[')
            state_ = State::kCsiStart;
        else if (b != kEsc)
            state_ = State::kText;   // a two-byte escape: ESC 7, ESC c, ...
        return;
    case State::kCsiStart:
        if (b == 'M') {               // ANSI music: its text is the caller terminal's to play
            out.push_back(b);
            state_ = State::kMusic;
            return;
        }
        state_ = State::kCsi;
        [[fallthrough]];
    case State::kCsi:
        if (b >= 0x80) {              // not part of any sequence: it ends it, and is text
            state_ = State::kText;
            AppendGlyph(b, out);
            return;
        }
        out.push_back(b);
        if (b == kEsc)
            state_ = State::kEsc;
        else if (b >= 0x40 && b <= 0x7E)
            state_ = State::kText;    // the final byte
        return;                        // parameters, intermediates and controls inside stay
    case State::kMusic:
        out.push_back(b);
        if (b == kMusicEnd) state_ = State::kText;
        return;
    }
}

void Utf8Decoder::Finish(std::vector<uint8_t>& out) {
    bool valid = code_point_ >= minimum_ && code_point_ <= 0x10FFFF &&
                 !(code_point_ >= 0xD800 && code_point_ <= 0xDFFF);
    out.push_back(valid ? Cp437ByteFor(code_point_) : static_cast<uint8_t>('?'));
}

void Utf8Decoder::Decode(uint8_t b, std::vector<uint8_t>& out) {
    if (b >= 0x80 && b < 0xC0) {
        if (needed_ == 0) {
            out.push_back('?');        // a continuation byte without a start
            return;
        }
        code_point_ = (code_point_ << 6) | (b & 0x3F);
        if (--needed_ == 0) Finish(out);
        return;
    }
    if (needed_ > 0) {                 // the character was cut short
        out.push_back('?');
        needed_ = 0;
    }
    if (b < 0x80) {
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
        out.push_back('?');            // C0, C1, F5-FF never start a character
    }
}

}  // namespace pc::line
