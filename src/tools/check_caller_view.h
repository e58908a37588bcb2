// What halvex-check says about how a caller will see a list or a picture,
// beyond what the door's reading does to it: line ends the door misreads,
// a comma inside a description, and under HALVEX_PICTURES=whole what the
// picture's SAUCE record and its last lines do on the caller's screen.
// Each finding is one line of the checker's output; a note says what the
// door already mends and counts as no problem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sharefile/sauce.h"
#include "viewer/picture_lines.h"

struct CallerFinding {
    std::size_t line = 0;  // from 1; 0 when it is the whole file's
    std::string what;
    bool note = false;
};

// The line ends seen in a file's pieces as they are read, up to its Ctrl-Z.
struct LineEndsSeen {
    bool cr = false;
    bool lf = false;
    bool ended = false;  // the Ctrl-Z has come
    void Look(const uint8_t* bytes, std::size_t count);
    // LF line ends and not one CR: the door reads the whole file as one line.
    bool LfAlone() const { return lf && !cr; }
};

// A list file read by the door as one line.
constexpr const char* kListLfAlone =
    "lines end in LF alone: read by the door as one line: save it with CR LF line ends";

// A list line whose description holds a comma: what the menu shows and the
// level the rest becomes. Empty when the line's fields are as meant (the
// level field holds no comma).
std::string CommaInDescription(std::string_view description, std::string_view level_text, int16_t level);

// Under the whole rules: what the record asks for that the door's screen
// does not draw (a width past 80 columns, a font other than IBM VGA), and
// iCE colours, which it draws as bright backgrounds.
std::vector<CallerFinding> SauceFindings(const SauceRecord& sauce);

// Under the whole rules: what the picture's bytes ask of a screen that the
// door's does not do: DEL bytes (drawn as a backspace), 24-bit colours,
// cursor positions below the window's last row or right of column 80. One
// finding per kind, with the count and the first line.
std::vector<CallerFinding> SequenceFindings(const AnsiLines& store);

// Under the whole rules: the blank lines after the picture's last line
// with anything on it, when shown they would scroll art off the window;
// the door does not show them, so it is a note. Nothing when there are
// none or they would scroll nothing away.
std::vector<CallerFinding> TrailingBlankFindings(const AnsiLines& store);
