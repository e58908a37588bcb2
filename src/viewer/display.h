// Showing one ANSI file to both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/string255.h"
#include "viewer/picture_lines.h"

void ViewAnsiFile(const String255& file_name);
bool NumLockOn();
void ParkCursor();

// What one line of the file sends. A music line sends its music text,
// wrapped; any other line is text, or blank when it is empty.
struct AnsiLineCut {
    enum class Kind : uint8_t { Blank, Text, Music };
    Kind kind = Kind::Blank;
    std::string_view music;  // Music: the text between the introducer and 0Eh, inside the line
};
// in_music carries a music sequence that runs over several lines.
AnsiLineCut CutAnsiLine(std::string_view line, bool& in_music);

// Opens the file for reading with deny none, locks it whole, reads every
// line into the store by the rules in force (PictureRules), unlocks and
// closes it. A file that cannot be opened, locked (after the retries of the
// share layer) or read to its end ends the door with a line on the local
// console.
void ReadAnsiFile(const String255& file_name, AnsiLines& store);

// How many of the lines are sent: all under the classic rules; under the
// whole rules none after the last one that holds anything (text or music).
std::size_t LinesShown(const AnsiLines& store);

// Sends the lines to both sides, as the display does between its clear and
// its closing prompt: text lines with DoorWriteLn (under the whole rules a
// blank line as an empty one, a hidden line not at all, the blank lines at
// the end not at all), music wrapped in ESC[0;5;30m ESC[M ... 0Eh ESC[0m and
// played while Num Lock is on. A picture whose SAUCE record asks for iCE
// colours is preceded by ESC[?33h.
void SendAnsiLines(const AnsiLines& store);
// After an iCE picture (by its SAUCE record or its own ESC[?33h), once the
// caller has seen it: ESC[?33l to both sides, so that the screens blink
// again; nothing when iCE colours are off.
void EndIceColours();
