/*
 * Picks cursor position reports out of the caller's bytes and returns everything else as keys, in
 * order. Put holds back the bytes of a possible report until it either completes, and is recorded,
 * or fails, and goes to the keys through GiveBack. Take feeds it and, after Release, lets nothing
 * stay held between calls.
 */
#include "platform/line/terminal_probe.h"

namespace pc::line {
namespace {
constexpr uint8_t kEsc = 0x1B;
bool Digit(uint8_t b) { return b >= '0' && b <= '9'; }
}  // namespace

void CursorReports::GiveBack(std::vector<uint8_t>& keys) {
    keys.insert(keys.end(), held_, held_ + held_count_);
    held_count_ = 0;
    state_ = State::kText;
}

void CursorReports::Put(uint8_t byte, std::vector<uint8_t>& keys) {
    switch (state_) {
    case State::kText: break;
    case State::kEsc:
        if (byte == '[') {
            held_[held_count_++] = byte;
            state_ = State::kRow;
            digits_ = 0;
            reading_ = Position{};
            return;
        }
        break;
    case State::kRow:
    case State::kColumn: {
        uint32_t& number = state_ == State::kRow ? reading_.row : reading_.column;
        // The digit limit also bounds held_: ESC, "[", four digits, ";" and four digits make 11
        // bytes, exactly its size.
        if (Digit(byte) && digits_ < kMostDigits) {
            held_[held_count_++] = byte;
            number = number * 10 + static_cast<uint32_t>(byte - '0');
            ++digits_;
            return;
        }
        if (state_ == State::kRow && byte == ';' && digits_ > 0) {
            held_[held_count_++] = byte;
            state_ = State::kColumn;
            digits_ = 0;
            return;
        }
        if (state_ == State::kColumn && byte == 'R' && digits_ > 0) {
            // ESC[1;2R is stored as row 1, column 2, and its held bytes are dropped instead of
            // becoming keys.
            found_[count_++] = reading_;
            held_count_ = 0;
            state_ = State::kText;
            return;
        }
        break;
    }
    }
    // Not (or no longer) a report: what was held is the caller's, and this
    // byte is looked at afresh (it may be the ESC of a report).
    GiveBack(keys);
    // Starting a report only while one is still due keeps count_ within found_. In ESC ESC[1;2R
    // the first ESC becomes a key and the second begins the report.
    if (byte == kEsc && count_ < kAsked) {
        held_[held_count_++] = byte;
        state_ = State::kEsc;
        return;
    }
    keys.push_back(byte);
}

void CursorReports::Take(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& keys) {
    for (std::size_t i = 0; i < count; ++i) {
        if (state_ == State::kText && count_ >= kAsked) {
            keys.insert(keys.end(), bytes + i, bytes + count);  // every report asked for is in
            return;
        }
        Put(bytes[i], keys);
    }
    if (whole_only_) GiveBack(keys);
}

void CursorReports::Release(std::vector<uint8_t>& keys) {
    whole_only_ = true;
    GiveBack(keys);
}

}  // namespace pc::line
