// A SAUCE record built as art editors write one: the fields padded to
// their widths (with blanks, or NULs as some editors do), the numbers
// little-endian. Tests append it to a picture after a Ctrl-Z.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace test_support {

inline std::string Padded(const std::string& text, std::size_t bytes, char pad = ' ') {
    std::string field = text.substr(0, bytes);
    field.resize(bytes, pad);
    return field;
}

struct RecordFields {
    std::string title, author, group;
    uint8_t data_type = 1, file_type = 1;
    uint16_t width = 80, lines = 25;
    uint8_t tflags = 0;
    std::string font;
    char pad = ' ';
};

inline RecordFields Fields(std::string title, std::string author, std::string group, uint8_t data_type = 1,
                           uint16_t width = 80, uint8_t tflags = 0, std::string font = "", char pad = ' ') {
    RecordFields f;
    f.title = std::move(title);
    f.author = std::move(author);
    f.group = std::move(group);
    f.data_type = data_type;
    f.width = width;
    f.tflags = tflags;
    f.font = std::move(font);
    f.pad = pad;
    return f;
}

inline std::string MakeRecord(const RecordFields& f) {
    std::string record = "SAUCE00";
    record += Padded(f.title, 35, f.pad) + Padded(f.author, 20, f.pad) + Padded(f.group, 20, f.pad);
    record += "20261231";
    record += std::string("\x10\x27\x00\x00", 4);  // 10000 bytes
    record += static_cast<char>(f.data_type);
    record += static_cast<char>(f.file_type);
    record += static_cast<char>(f.width & 0xFF);
    record += static_cast<char>(f.width >> 8);
    record += static_cast<char>(f.lines & 0xFF);
    record += static_cast<char>(f.lines >> 8);
    record += std::string(4, '\0');  // TInfo3, TInfo4
    record += '\0';                  // no comment lines
    record += static_cast<char>(f.tflags);
    record += Padded(f.font, 22, '\0');
    return record;
}

// A picture's text, the Ctrl-Z that ends it and its record.
inline std::string WithSauce(const std::string& text, const RecordFields& f) { return text + "\x1a" + MakeRecord(f); }

}  // namespace test_support
