// How the gallery tools print what they report: CP437 text as the sysop's
// terminal shows it, counts with their nouns, and the place a report is
// about ("NAME:LINE" or "NAME").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp437.h"

inline std::string Shown(std::string_view text) {
    std::string shown;
    for (char c : text) AppendCp437Utf8(shown, static_cast<uint8_t>(c));
    return shown;
}

inline std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A report's line: the file, its line when one applies (from 1; 0 for the
// whole file), and what is said of it.
inline std::string ReportLine(std::string_view file, std::size_t line, const std::string& what) {
    std::string text = Shown(file);
    if (line > 0) {
        text += ':';
        text += std::to_string(line);
    }
    text += ": ";
    text += what;
    text += '\n';
    return text;
}
