// The selection menu over list files (CATEGORY.DAT and the category lists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/string255.h"

struct ListLine {
    String255 Name;
    String255 Description;  // at most 50 characters
    int16_t Level = 0;
};

// A list line's fields as views into the line, split as ParseListLine
// splits them (the description already cut to its 50 characters).
struct ListFields {
    std::string_view name;
    std::string_view description;
    int16_t level = 0;
};

String255 SelectFromList(const String255& file_name, const String255& title);
ListLine ParseListLine(const String255& line);
ListFields SplitListLine(std::string_view line);
bool ListFileFound(const String255& name);

// The level field: blanks first, an optional sign, then decimal digits or "$"
// and hexadecimal digits, nothing else; anything that is not such a number
// reads as 0. A number beyond the 16-bit range is held at -32768 or 32767.
int16_t ParseListLevel(std::string_view text);
// The same reading before the 16-bit hold: false when the text is not such
// a number; a number far beyond the range reads as +-1,000,000.
bool ReadListLevel(std::string_view text, int32_t& level);

constexpr std::size_t kMenuDescriptionChars = 50;
constexpr int kMenuRowsPerPage = 11;
// A list with more visible entries than this shows the first ones only, so
// that a runaway list file cannot take the door's memory.
constexpr std::size_t kMaxMenuEntries = 65535;
// Nor is more of a list file read than that many lines of 255 characters
// and their CR LF take, or than the file held when it was opened: a list
// with no CR in it, or one that keeps growing, must not keep the door
// reading.
constexpr std::size_t kMaxListFileBytes = kMaxMenuEntries * (255 + 2);
