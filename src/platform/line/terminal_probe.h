// Asking the caller's terminal what it is (the `detect` line option): the
// questions the line sends, the cursor position reports that come back for
// them, and what the answers mean.
//
// The door writes CR, then "é" as its two UTF-8 bytes, and asks where the
// cursor is: a terminal that reads UTF-8 draws one character and reports
// column 2, a terminal of bytes draws two and reports column 3. Then it puts
// the cursor at row 5, column 10, clears the screen and asks again: an
// ANSI-BBS terminal homes the cursor on a clear and reports row 1, column 1;
// a VT-style terminal leaves it where it was.
//
// Only src/platform/ includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pc::line {

inline constexpr std::string_view kTerminalQuestions = "\r\xC3\xA9\x1b[6n\x1b[5;10H\x1b[2J\x1b[6n";
// Sent once the answers are in (or given up on): whatever the probe drew is
// gone and the cursor is at the top left, on every kind of terminal.
inline constexpr std::string_view kAfterQuestions = "\x1b[2J\x1b[H";
// How long the line waits for the answers after the last byte it sent (host
// time: the caller's terminal runs at its own speed, whatever the PC's
// clock does).
inline constexpr uint64_t kTerminalAnswerWaitNs = 1'000'000'000;

// The cursor position reports, ESC "[" row ";" column "R" (each number one to
// four digits), taken out of the bytes the caller sends; every other byte is
// kept, in order. Only as many reports are taken as were asked for.
class CursorReports {
public:
    struct Position {
        uint32_t row = 0;
        uint32_t column = 0;
    };
    static constexpr int kAsked = 2;

    // The caller's bytes: reports are taken out, every other byte is
    // appended to `keys`. While the answers are awaited, a report's
    // beginning at the end of the bytes is held for the next call; after
    // Release, a report is taken out only when all of it comes in one call,
    // so that a key (a lone Esc above all) is never held back.
    void Take(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& keys);
    // The answers are no longer awaited: what is held goes to `keys`.
    void Release(std::vector<uint8_t>& keys);

    int Count() const { return count_; }
    Position At(int index) const { return found_[index]; }

    // What the reports say: a first report in column 2 is a UTF-8 terminal;
    // a second report anywhere but row 1, column 1 is a VT-style terminal.
    // No report says neither.
    bool Utf8() const { return count_ >= 1 && found_[0].column == 2; }
    bool Vt() const { return count_ >= 2 && !(found_[1].row == 1 && found_[1].column == 1); }

private:
    enum class State { kText, kEsc, kRow, kColumn };
    static constexpr int kMostDigits = 4;

    void Put(uint8_t byte, std::vector<uint8_t>& keys);
    void GiveBack(std::vector<uint8_t>& keys);

    State state_ = State::kText;
    uint8_t held_[2 + 2 * kMostDigits + 1] = {};  // ESC [ row ; column, without the R
    std::size_t held_count_ = 0;
    int digits_ = 0;
    Position reading_;
    Position found_[kAsked];
    int count_ = 0;
    bool whole_only_ = false;
};

}  // namespace pc::line
