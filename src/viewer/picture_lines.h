// A picture's lines as the display reads them: the line rules that
// HALVEX_PICTURES chooses, and the store that holds one file's lines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/text_lines.h"

// How a picture's lines are read. Classic: as the door always read them,
// every line cut to its first 255 characters and blank lines not shown.
// Whole: every line kept whole and blank lines shown as blank lines. Both
// end a line at CR (an LF right after it skipped), end the file at Ctrl-Z,
// never show a line that starts with "@", and treat music alike.
enum class PictureLines : uint8_t { Classic, Whole };

// The rules in force: classic until the host setting says otherwise.
extern PictureLines PictureRules;

// "classic" or "whole", in any case.
bool ParsePictureLines(std::string_view text, PictureLines& rules);
// Takes HALVEX_PICTURES from the environment into PictureRules. Unset or
// empty is classic. Any other value leaves classic in force and gives the
// one-line warning to show the sysop; otherwise the result is empty.
std::string ReadPictureSetting();

// A file is read up to kMaxAnsiLines lines or kMaxAnsiTextBytes bytes of
// line text, whichever comes first; what was read is shown.
constexpr std::size_t kMaxAnsiLines = 1'048'576;
constexpr std::size_t kMaxAnsiTextBytes = 16u * 1024 * 1024;
constexpr std::size_t kClassicLineChars = 255;

struct AnsiLine {
    uint32_t offset = 0;   // into AnsiLines::text
    uint32_t length = 0;
    bool hidden = false;   // the line starts with "@": read as an empty line that is never shown
    bool operator==(const AnsiLine&) const = default;
};

// The lines of one file in memory, in file order, their text kept end to end
// in one block, with the rules they were read by.
struct AnsiLines {
    PictureLines rules = PictureLines::Classic;
    std::string text;
    std::vector<AnsiLine> lines;
    std::size_t Count() const { return lines.size(); }
    bool Full() const;
    std::string_view Line(std::size_t i) const { return std::string_view(text).substr(lines[i].offset, lines[i].length); }
};

// Appends one line as read from the file: a line that starts with "@" is
// kept as an empty hidden line; under the classic rules at most 255
// characters are kept; a line that reaches past the byte cap is cut there.
// False (and nothing appended) once the store is full.
bool AppendAnsiLine(AnsiLines& store, std::string_view line);

// Reads a picture's bytes, fed in pieces, into the store by the store's
// rules. Feed is false once nothing more is wanted (Ctrl-Z has ended the
// file, or the store is full); Finish ends the reading: a line that has
// begun is a line, and an empty file still gives one (empty) line.
struct AnsiLineReader {
    AnsiLines& store;
    TextLineCutter cutter = {};
    std::string line = {};   // the current line, as much of it as is kept
    bool wanted = true;

    bool Feed(const uint8_t* bytes, std::size_t count);
    void Finish();

private:
    void EndLine();
};

// Reads a picture into the store by the rules given (the door's display
// gives PictureRules), in pieces: read_piece(buffer, capacity) gives the number of bytes it read, 0
// at the end of the data or on a read error, which ends the reading as the
// end of the file does. The door reads through its locked DOS handle,
// halvex-render from a host file; the lines are the same. A reader that
// knows the file's size gives it as expected_bytes, so that the text is
// stored once, without the copies and fresh pages of a block that grows.
template <typename ReadPiece>
void ReadAnsiPicture(AnsiLines& store, PictureLines rules, uint8_t* buffer, std::size_t capacity,
                     ReadPiece&& read_piece, std::size_t expected_bytes = 0) {
    store = AnsiLines{};
    store.rules = rules;
    store.text.reserve(std::min(expected_bytes, kMaxAnsiTextBytes));
    AnsiLineReader reader{store};
    for (;;) {
        std::size_t got = read_piece(buffer, capacity);
        if (got == 0 || !reader.Feed(buffer, got)) break;
    }
    reader.Finish();
}
