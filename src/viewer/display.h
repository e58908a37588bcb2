// Showing one ANSI file to both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/string255.h"

void ViewAnsiFile(const String255& file_name);
bool NumLockOn();
void ParkCursor();

// The lines of one file in memory, in file order, their text kept end to end
// in one block. A file is read up to kMaxAnsiLines lines or kMaxAnsiTextBytes
// bytes of line text, whichever comes first; what was read is shown.
constexpr std::size_t kMaxAnsiLines = 1'048'576;
constexpr std::size_t kMaxAnsiTextBytes = 16u * 1024 * 1024;

struct AnsiLines {
    std::string text;
    std::vector<std::pair<uint32_t, uint8_t>> lines;   // offset into text, length
    std::size_t Count() const { return lines.size(); }
    bool Full() const;
    String255 Line(std::size_t i) const;
};

// Appends one line as read from the file: a line that starts with "@" is
// kept as an empty line. False (and nothing appended) once the store is full.
bool AppendAnsiLine(AnsiLines& store, const String255& line);

// What one line of the file sends. A music line sends its music text,
// wrapped; any other line that is not empty is written as a line.
struct AnsiLineCut {
    enum class Kind : uint8_t { Skip, Text, Music };
    Kind kind = Kind::Skip;
    String255 music;   // Music: the text between the introducer and 0Eh
};
// InMusic carries a music sequence that runs over several lines.
AnsiLineCut CutAnsiLine(const String255& line, bool& in_music);

// Opens the file for reading with deny none, locks it whole, reads every
// line into the store, unlocks and closes it. A file that cannot be opened,
// locked (after the retries of the share layer) or read to its end ends the
// door with a line on the local console.
void ReadAnsiFile(const String255& file_name, AnsiLines& store);

// Sends the lines to both sides: text lines with DoorWriteLn, music wrapped
// in ESC[0;5;30m ESC[M ... 0Eh ESC[0m and played while Num Lock is on.
void SendAnsiLines(const AnsiLines& store);
