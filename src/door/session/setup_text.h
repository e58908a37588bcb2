// Reading the configuration and drop files: DOS text files read line by line
// and number by number, with a read-error latch, through the door's DOS text
// reader (sharefile/dos_text.h).
//
// Lines end with CR LF or a CR alone, and a LF that follows no CR is a
// character of its line. Boards on Linux write these files with LF alone,
// which under that rule would read a whole DOOR.SYS as one line: so a file
// that holds no CR at all (before its end, within its first megabyte) has
// its lines ended by LF instead.
// Ctrl-Z or the end of the data ends the file. At most 255 characters of a
// line are kept; the rest of it is skipped.
#pragma once

#include <cstdint>
#include <string>

#include "common/string255.h"

struct SetupTextFile {
    uint16_t Handle = 0;
    bool Open = false;
    uint8_t LineEnd = 0x0D;  // LF when the file holds no CR
    bool AtEnd = false;      // the end of the data reached
    uint16_t Error = 0;      // the first read error; later reads give nothing
    uint16_t BufPos = 0;
    uint16_t BufEnd = 0;
    uint8_t Buffer[512] = {};
};

// The DOS error code of a number that is not one (the run-time's "invalid
// numeric format").
constexpr uint16_t kInvalidNumber = 106;

// Opens the file for reading (DOS read access, compatibility mode); the DOS
// error code, 0 when open.
uint16_t OpenSetupText(SetupTextFile& file, const std::string& name);
// A text line, without its line end; empty at the end of the file or after
// a read error.
String255 ReadSetupLine(SetupTextFile& file);
// A number: blanks, controls and line ends skipped, then the run of
// characters up to the next one of code 32 or less, then the rest of the
// line. A decimal integer with an optional sign that fits 32 bits, or "$"
// and up to eight hexadecimal digits; anything else latches a read error and
// gives 0. At the end of the file: 0 and no error.
int32_t ReadSetupNumber(SetupTextFile& file);
void SkipSetupLines(SetupTextFile& file, int count);
// Closes the file; the DOS error code of the close.
uint16_t CloseSetupText(SetupTextFile& file);

// Whether the run is a number by the rules above, and its value.
bool ParseSetupNumber(const char* text, std::size_t length, int32_t& value);

// The low 16 bits of a number read into a 16-bit field.
inline int16_t Low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }
