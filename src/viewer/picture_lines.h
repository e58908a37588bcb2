// A picture's lines as the display reads them: the line rules that
// HALVEX_PICTURES chooses, and the store that holds one file's lines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sharefile/dos_text.h"

// How a picture's lines are read. Classic: as the door always read them,
// every line cut to its first 255 characters and blank lines not shown.
// Whole, for today's art: every line kept whole, blank lines shown as
// blank lines but for those after the last line that holds anything, the
// local emulation reading private sequences whole, and iCE colours for a
// picture whose SAUCE record asks for them. Both
// end a line at CR (an LF right after it skipped), end the file at Ctrl-Z,
// never show a line that starts with "@", and treat music alike.
enum class PictureLines : uint8_t { Classic, Whole };

// The rules in force: classic until the host setting says otherwise.
extern PictureLines PictureRules;

// Puts the rules in force, here and in the local emulation (which reads
// private sequences whole under the whole rules).
void SetPictureRules(PictureLines rules);
// "classic" or "whole", in any case.
bool ParsePictureLines(std::string_view text, PictureLines& rules);
// Takes HALVEX_PICTURES from the environment into PictureRules. Unset or
// empty is classic. Any other value leaves classic in force and gives the
// one-line warning to show the sysop; otherwise the result is empty.
std::string ReadPictureSetting();

// A file is read up to kMaxAnsiLines lines or kMaxAnsiTextBytes bytes of
// line text, whichever comes first; what was read is shown. Nor is more of
// the file read than kMaxAnsiFileBytes, the most that the two caps can take
// in (all the text and a CR LF for every line), whatever its lines look
// like: a line with no CR in it, whose cut rest the classic rules skip,
// would otherwise keep the door reading a huge file to its end.
constexpr std::size_t kMaxAnsiLines = 1'048'576;
constexpr std::size_t kMaxAnsiTextBytes = 16u * 1024 * 1024;
constexpr std::size_t kMaxAnsiFileBytes = kMaxAnsiTextBytes + 2 * kMaxAnsiLines;
constexpr std::size_t kClassicLineChars = 255;

struct AnsiLine {
    uint32_t offset = 0;  // into AnsiLines::text
    uint32_t length = 0;
    bool hidden = false;  // the line starts with "@": read as an empty line that is never shown
    bool operator==(const AnsiLine&) const = default;
};

// The lines of one file in memory, in file order, their text kept end to end
// in one block, with the rules they were read by.
struct AnsiLines {
    PictureLines rules = PictureLines::Classic;
    // Under the whole rules: the picture's SAUCE record asks for iCE colours.
    bool ice_colours = false;
    std::string text;
    std::vector<AnsiLine> lines;
    std::size_t Count() const { return lines.size(); }
    bool Full() const;
    std::string_view Line(std::size_t i) const {
        return std::string_view(text).substr(lines[i].offset, lines[i].length);
    }
};

// How many characters of a line the rules keep; the byte cap of the store
// holds whole lines to the room that is left.
std::size_t KeptLineChars(PictureLines rules);

// Appends one line as read from the file: a line that starts with "@" is
// kept as an empty hidden line; under the classic rules at most 255
// characters are kept; a line that reaches past the byte cap is cut there.
// False (and nothing appended) once the store is full.
bool AppendAnsiLine(AnsiLines& store, std::string_view line);

// Reads a picture into the store by the rules given (the door's display
// gives PictureRules), in pieces: read_piece(buffer, capacity) gives the
// number of bytes it read, 0 at the end of the data or on a read error,
// which ends the reading as the end of the file does. The door reads
// through its locked DOS handle, halvex-render from a host file; the lines
// are the same. The reading stops at the file's end or once the store is
// full; an empty file still gives one (empty) line. A reader that knows
// the file's size when it was opened gives it as file_bytes: no more than
// that is read (a file that grows while it is read, or a special file that
// says it holds nothing, ends there), and the text is stored once, without
// the copies and fresh pages of a block that grows.
template <typename ReadPiece>
void ReadAnsiPicture(AnsiLines& store, PictureLines rules, uint8_t* buffer, std::size_t capacity,
                     ReadPiece&& read_piece, std::size_t file_bytes = kDosTextUnlimited) {
    store = AnsiLines{};
    store.rules = rules;
    const std::size_t read_bytes = std::min(file_bytes, kMaxAnsiFileBytes);
    if (file_bytes != kDosTextUnlimited) store.text.reserve(std::min(file_bytes, kMaxAnsiTextBytes));
    auto source = MakeDosTextPieces(buffer, capacity, read_piece, read_bytes);
    const std::size_t limit = KeptLineChars(rules);
    std::string line;
    auto keep = [&](const uint8_t* run, std::size_t n) {
        if (line.size() < limit) line.append(reinterpret_cast<const char*>(run), std::min(n, limit - line.size()));
    };
    CutDosLines(source, keep, [&] {
        const bool room = AppendAnsiLine(store, line);
        line.clear();
        return room;
    });
    if (store.Count() == 0) AppendAnsiLine(store, {});
}
