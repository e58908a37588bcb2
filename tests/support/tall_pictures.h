// Pictures taller than the door's window, for the tests of paging: the
// table that the unit tests and the end-to-end tests both run under each
// setting, and a reader that takes the pauses back out of what a caller got.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace test_support {

// The pause as the caller gets it: CR, bright white on blue, the line.
inline const std::string kPauseBytes = "\r\x1b[0;1;37;44m[Enter] next page  [C] continuous  [Esc] skip the rest";
// How many bytes before each pause the table looks at.
constexpr std::size_t kBeforePause = 16;

inline std::string Label(int n) {
    const std::string digits = std::to_string(n);
    return "row " + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits;
}

// Rows of text, each in a colour of its own, CR LF after each.
inline std::string Rows(int from, int to) {
    std::string rows;
    for (int n = from; n <= to; ++n) rows += "\x1b[1;3" + std::to_string(1 + n % 7) + "m" + Label(n) + "\r\n";
    return rows;
}

// One line as tall as `rows` screen rows: a colour change and 80 letters each.
inline std::string LongLine(int rows) {
    std::string line;
    for (int i = 0; i < rows; ++i)
        line += "\x1b[0;3" + std::to_string(1 + i % 7) + "m" + std::string(80, static_cast<char>('A' + i % 26));
    return line + "\r\n";
}

// A mark on every row by cursor position, then again beside it: the window
// scrolls only at the line end after its last row.
inline std::string Positioned() {
    std::string art;
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 1; y <= 23; ++y) art += "\x1b[" + std::to_string(y) + ";" + std::to_string(1 + pass) + "H*\r\n";
    return art;
}

// Music with a long text, which the door's screen draws (black on black)
// from the start of the last row, wrapping twice.
inline std::string LongMusic() { return "\x1b[MT120" + std::string(196, 'C') + "\x0e\r\n"; }

// Rows ending in LF alone: under the whole rules one line whose LFs keep the
// cursor's column, so a pause can fall with the cursor far to the right.
inline std::string LfOnly(int rows) {
    std::string art;
    for (int n = 1; n <= rows; ++n) art += "r" + std::to_string(n % 10) + "\n";
    return art + "\r\n";
}

// Frames drawn by cursor position over rows 1-22, as an animation is, up to
// `bytes` bytes: however long, the window never scrolls.
inline std::string Frames(std::size_t bytes) {
    std::string file;
    for (int frame = 0; file.size() < bytes; ++frame)
        for (int y = 1; y <= 22; ++y)
            file += "\x1b[" + std::to_string(y) + ";1H\x1b[1;3" + std::to_string((frame + y) % 8) + "m" +
                    std::string(60, static_cast<char>(0xB0 + frame % 3)) + "\r\n";
    return file;
}

// A SAUCE record after the Ctrl-Z that ends the text, as editors save it.
inline std::string Sauce() {
    std::string record = "SAUCE00" + std::string(121, ' ');
    return "\x1a" + record;
}

// What a caller got with the pauses taken out (each pause line and the
// restoring of its row: CR, an SGR, ESC[K, CR, and a cursor move right
// where the row's cursor was not in column 1), and the kBeforePause bytes
// that came before each pause.
inline std::string WithoutPauses(std::string bytes, std::vector<std::string>& before_each) {
    for (std::size_t at; (at = bytes.find(kPauseBytes)) != std::string::npos;) {
        before_each.push_back(bytes.substr(at - std::min(at, kBeforePause), std::min(at, kBeforePause)));
        const std::size_t restored = bytes.find("\x1b[K\r", at);
        if (restored == std::string::npos) break;
        std::size_t end = restored + 4;
        if (bytes.compare(end, 2, "\x1b[") == 0) {
            const std::size_t digits_end = bytes.find_first_not_of("0123456789", end + 2);
            if (digits_end != std::string::npos && digits_end > end + 2 && bytes[digits_end] == 'C')
                end = digits_end + 1;
        }
        bytes.erase(at, end - at);
    }
    return bytes;
}

struct TallPicture {
    const char* name;
    std::string file;
    // What the caller got just before each pause, under each line rule.
    std::vector<std::string> classic_pauses, whole_pauses;
    bool pauses_checked = true;  // false: only that the pauses leave no trace
};

inline std::string BeforePause(const std::string& text) { return text.substr(text.size() - kBeforePause); }

// The door's line end: in 7 on 0, then the line's colour again.
inline const std::string kLineEndSgr = "\x1b[0;37;40m\r\n";

inline std::vector<TallPicture> TallPictures() {
    const std::string row44 = BeforePause(Label(44) + kLineEndSgr);
    const std::vector<std::string> hundred = {row44, BeforePause(Label(66) + kLineEndSgr),
                                              BeforePause(Label(88) + kLineEndSgr)};
    return {
        // The window scrolls first at the end of row 23, so the 22nd scroll
        // ends row 44; then every 22 rows.
        {"a hundred rows", Rows(1, 100) + Sauce(), hundred, hundred},
        // Ten rows, then a line of 40 screen rows: the 22nd scroll is the wrap
        // after its 34th row, inside the line (classic cuts it at 255).
        {"wraps inside a long line",
         Rows(1, 10) + LongLine(40) + Rows(11, 12),
         {},
         {std::string(kBeforePause, static_cast<char>('A' + 33 % 26))}},
        // The 22nd scroll falls inside the music's text: the pause waits for
        // the next scroll outside it, at the end of row 44.
        {"music between pages", Rows(1, 43) + LongMusic() + Rows(44, 50), {row44}, {row44}},
        {"cursor positions", Positioned(), {}, {}},
        {"line ends of LF alone", Rows(1, 20) + LfOnly(40), {}, {}, false},
    };
}

}  // namespace test_support
