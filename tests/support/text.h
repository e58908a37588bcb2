// Small text helpers for reading programs' output: a shell command's
// standard output, text split into lines, trailing blanks removed.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace test_support {

// Runs a shell command and gives its standard output.
inline std::string Output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The lines of the text; a last line without a newline counts too.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Lines joined with a line end: "\r\n" as DOS boards write them, "\n" as
// boards on Linux do.
inline std::string JoinLines(const std::vector<std::string>& lines, const std::string& end) {
    std::string out;
    for (const auto& line : lines) out += line + end;
    return out;
}

// A word for a POSIX shell, quoted so that it stays one word as it is.
inline std::string ShellQuoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The text without the blanks (or the other character given) at its end;
// for any string type (a row of CP437 bytes, of decoded code points).
template <typename Text>
Text TrimRight(Text text, typename Text::value_type blank = ' ') {
    while (!text.empty() && text.back() == blank) text.pop_back();
    return text;
}

}  // namespace test_support
