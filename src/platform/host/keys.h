// The sysop's keys as the terminal sends them, turned into PC keys: the
// character and scan code pair that the BIOS keyboard buffer holds (an
// extended key has character 0).
//
// Terminals differ: xterm and its kin send F1-F4 as ESC O P..S and Home/End
// as ESC [ H / F (or ESC O H / F in application mode), the Linux console
// sends F1-F5 as ESC [ [ A..E and Home/End as ESC [ 1 ~ / ESC [ 4 ~, tmux
// and screen send ESC O P..S and ESC [ 1 ~ / 4 ~, rxvt ESC [ 11 ~ .. 14 ~
// and ESC [ 7 ~ / 8 ~. The decoder takes every one of them, so it needs no
// knowledge of which terminal it talks to. Modifiers in xterm's form
// (ESC [ 1 ; 5 A, ESC [ 15 ; 3 ~) give the PC's shifted, Ctrl and Alt codes.
//
// A lone ESC is told from the start of a sequence by time, as tmux does:
// ESC followed by nothing for kEscapeTimeoutNs is the Escape key; ESC
// followed at once by a letter or digit is Alt with that key (Alt-D: 0, 20h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc::host {

struct PcKey {
    uint8_t character = 0;
    uint8_t scan = 0;
    bool operator==(const PcKey&) const = default;
};

class KeyDecoder {
public:
    static constexpr uint64_t kEscapeTimeoutNs = 50'000'000ull;  // 50 ms

    // Bytes read from the terminal at host time now_ns; decoded keys are
    // appended to keys.
    void Feed(const uint8_t* bytes, std::size_t count, uint64_t now_ns, std::vector<PcKey>& keys);
    // Resolves what is still pending once its time is up: a lone ESC becomes
    // the Escape key.
    void Expire(uint64_t now_ns, std::vector<PcKey>& keys);
    // When Expire has something to do; UINT64_MAX when nothing is pending.
    uint64_t DeadlineNs() const;
    // Forgets what is pending (the terminal was handed to another program).
    void Reset();

private:
    void FeedByte(uint8_t b, std::vector<PcKey>& keys);
    // A byte outside any escape sequence: an ASCII key, or the start of a
    // UTF-8 character.
    void ByteOutsideSequence(uint8_t b, std::vector<PcKey>& keys);
    void FinishUtf8(std::vector<PcKey>& keys);
    bool SequenceComplete() const;
    void DecodeSequence(std::vector<PcKey>& keys);
    void Flush(std::vector<PcKey>& keys);

    std::string pending_;  // ESC and what followed it so far
    uint64_t pending_since_ns_ = 0;
    char32_t utf8_code_ = 0;  // a UTF-8 character being put together
    int utf8_left_ = 0;
};

// The PC key of one plain byte as a US keyboard makes it (Enter is 13 with
// scan 1Ch, Backspace 8 with 0Eh, Ctrl-C 3 with 2Eh).
PcKey PcKeyForByte(uint8_t b);

}  // namespace pc::host
