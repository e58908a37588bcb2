// The frame that every text drop-file reader shares: the existence test,
// the open, the reading of the format's lines, the close and one error check,
// each failure ending the program with the format's own message.
#pragma once

#include <cstdint>

#include "common/string255.h"
#include "door/session/setup_text.h"

struct DropFormat {
    const char* file_name;        // appended to DropPath
    const char* not_found;        // after "■ ERROR: " and the path
    const char* open_error;       // after "■ ERROR opening file:  " and the path
    const char* read_error_head;  // the read-error text before the path
    const char* read_error_tail;  // and after it
};

// Runs the frame with the format's line reader; returns only on success.
void ReadTextDropFile(const DropFormat& format, void (*read_lines)(SetupTextFile& file));

// A text taken as a whole as a number: leading blanks ignored, then an
// optional sign and decimal digits; anything else (an empty text included)
// gives 0.
int32_t NumberOrZero(const String255& text);
