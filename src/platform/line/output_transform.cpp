#include "platform/line/output_transform.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"

namespace pc::line {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kMusicEnd = 0x0E;
constexpr uint8_t kHome[] = {kEsc, '[', 'H'};
// Far beyond any parameter a terminal honours; keeps the sum from wrapping.
constexpr uint32_t kParamCeiling = 100000;

constexpr bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

}  // namespace

void OutputTransform::PutText(uint8_t b, std::vector<uint8_t>& out) {
    // ASCII is its own UTF-8, and the controls stay bytes.
    if (!utf8_ || (b >= 0x20 && b < 0x80) || !IsUtf8Glyph(b)) {
        out.push_back(b);
        return;
    }
    char bytes[4] = {};
    std::size_t n = EncodeUtf8(Cp437ToUnicode[b], bytes);
    out.insert(out.end(), bytes, bytes + n);
}

void OutputTransform::StartCsi() {
    state_ = State::kCsiStart;
    first_param_ = 0;
    in_first_param_ = true;
    plain_params_ = true;
}

void OutputTransform::Put(uint8_t b, std::vector<uint8_t>& out) {
    switch (state_) {
    case State::kText:
        if (b == kEsc) {
            state_ = State::kEsc;
            out.push_back(b);
        } else {
            PutText(b, out);
        }
        return;
    case State::kEsc:
        if (b >= 0x80) {  // no sequence goes on with it: text again
            state_ = State::kText;
            PutText(b, out);
            return;
        }
        out.push_back(b);
        if (b == '[')
            StartCsi();
        else if (b != kEsc)
            state_ = State::kText;  // a two-byte escape: ESC 7, ESC c, ...
        return;
    case State::kCsiStart:
        if (b == 'M') {  // ANSI music: its text is the caller terminal's to play
            out.push_back(b);
            state_ = State::kMusic;
            return;
        }
        state_ = State::kCsi;
        [[fallthrough]];
    case State::kCsi:
        if (b >= 0x80) {  // not part of any sequence: it ends it, and is text
            state_ = State::kText;
            PutText(b, out);
            return;
        }
        // Parameters, intermediates and controls inside a sequence stay as
        // they are; the final byte ends it.
        out.push_back(b);
        if (b == kEsc) {
            state_ = State::kEsc;
        } else if (b >= 0x40 && b <= 0x7E) {  // the final byte
            state_ = State::kText;
            if (vt_ && b == 'J' && plain_params_ && first_param_ == 2) out.insert(out.end(), kHome, kHome + 3);
        } else if (IsDigit(b)) {
            if (in_first_param_) first_param_ = std::min(first_param_ * 10 + (b - '0'), kParamCeiling);
        } else if (b == ';') {
            in_first_param_ = false;
        } else if (b >= 0x20) {
            plain_params_ = false;  // a private marker or an intermediate byte
        }
        return;
    case State::kMusic:
        out.push_back(b);
        if (b == kMusicEnd) state_ = State::kText;
        return;
    }
}

void OutputTransform::PutRun(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& out) {
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + count;
    while (p < end) {
        if (state_ == State::kText && !utf8_) {
            const void* esc = std::memchr(p, kEsc, static_cast<std::size_t>(end - p));
            const uint8_t* stop = esc ? static_cast<const uint8_t*>(esc) : end;
            out.insert(out.end(), p, stop);
            p = stop;
            if (p == end) return;
        }
        Put(*p++, out);
    }
}

}  // namespace pc::line
