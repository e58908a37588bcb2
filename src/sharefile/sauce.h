// The SAUCE record that art editors append to a picture: 128 bytes at the
// very end of the file, after the Ctrl-Z that ends its text (and after an
// optional comment block), starting "SAUCE00". The door never draws it (the
// Ctrl-Z ends the text first); the gallery tools read its title, author and
// group, and the display reads its flags (iCE colours) and font.
//
// Text fields are space-padded CP437; some editors pad with NUL instead, so
// both are trimmed from the right. Numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr std::size_t kSauceRecordBytes = 128;
// Data type 1: character art (ASCII, ANSI, ANSiMation, PCBoard, Avatar...).
constexpr uint8_t kSauceCharacterData = 1;

struct SauceRecord {
    std::string title;   // at most 35 characters
    std::string author;  // at most 20
    std::string group;   // at most 20
    std::string date;    // CCYYMMDD, as written
    uint32_t file_size = 0;
    uint8_t data_type = 0;
    uint8_t file_type = 0;
    uint16_t tinfo1 = 0;  // character data: width in columns (0: not said)
    uint16_t tinfo2 = 0;  // character data: number of lines
    uint16_t tinfo3 = 0;
    uint16_t tinfo4 = 0;
    uint8_t comment_lines = 0;
    uint8_t tflags = 0;  // character data: bit 0 asks for iCE colours (no blink)
    std::string font;    // TInfoS: the font name ("IBM VGA", "IBM VGA50"...), empty when not said

    bool IsCharacter() const { return data_type == kSauceCharacterData; }
    // Bright backgrounds in place of blink.
    bool AsksForIceColours() const { return IsCharacter() && (tflags & 0x01) != 0; }
    // The width the artist drew for, 0 when the record does not say.
    uint16_t Columns() const { return IsCharacter() ? tinfo1 : 0; }
    // The IBM VGA fonts (every code page and height) and an empty name are
    // what the door's screen draws; any other font is not.
    bool AsksForOtherFont() const;
};

// Parses exactly the last 128 bytes of a file; nothing when they are not a
// SAUCE record ("SAUCE" then the version "00").
std::optional<SauceRecord> ParseSauceRecord(std::string_view last_128_bytes);

// The record of a whole file held in memory; nothing when it has none.
std::optional<SauceRecord> FindSauceRecord(std::string_view file_bytes);

// The record of an open DOS handle, read from the end of the file; the
// handle's position is put back where it was. Nothing when the file has no
// record or cannot be read.
std::optional<SauceRecord> ReadSauceRecord(uint16_t handle);
