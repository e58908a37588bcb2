// The BIOS keyboard buffer: words of scan code and character, read the way
// int 16h gives them (an extended key reads as 0, then its scan code).
#include <deque>

#include "platform/machine.h"

namespace pc {
namespace {
struct Keyboard {
    std::deque<uint16_t> buffer;
    int pending_scan = -1;  // scan code owed after a 0 was returned
};
Keyboard kbd;
constexpr std::size_t kBufferWords = 64;
}  // namespace

namespace detail {
void KeyboardBoot() { kbd = Keyboard{}; }
void KbdPush(uint8_t character, uint8_t scan_code) {
    if (kbd.buffer.size() < kBufferWords) kbd.buffer.push_back(static_cast<uint16_t>(scan_code << 8 | character));
}
}  // namespace detail

// The key test is a touch point while no key waits (a loop that keeps
// finding a key reads it, and reading moves on).
bool KbdKeyPressed() {
    if (kbd.pending_scan >= 0 || !kbd.buffer.empty()) return true;
    detail::Touch();
    if (kbd.buffer.empty()) detail::PumpKeysNow();
    return !kbd.buffer.empty();
}

uint8_t KbdReadKey() {
    if (kbd.pending_scan >= 0) {
        uint8_t scan = static_cast<uint8_t>(kbd.pending_scan);
        kbd.pending_scan = -1;
        return scan;
    }
    while (!KbdKeyPressed()) IdleUntil(kNoDeadline);  // nothing but a key ends this wait
    uint16_t word = kbd.buffer.front();
    kbd.buffer.pop_front();
    uint8_t character = static_cast<uint8_t>(word & 0xFF);
    if (character == 0) kbd.pending_scan = word >> 8;
    return character;
}

uint8_t KbdShiftState() { return detail::CurrentHost().ShiftState(); }

}  // namespace pc
