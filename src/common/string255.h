// String255: the door's text type. One length byte and up to 255 characters
// of code page 437, no terminator; longer texts are cut at 255 characters.
//
// common/ holds what every part of the door shares and that needs nothing but
// the standard library: the shared files, the session set-up, the terminal
// I/O and the viewer all hold their texts in this type, so it sits below all
// of them and any of them may include it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

struct String255 {
    uint8_t len = 0;
    // Only the first len bytes mean anything. The rest is left as it comes
    // (zero in String255() and String255{}): building a text from characters
    // then costs their copy, not the clearing of 255 bytes, and the door
    // builds a few texts for every line it shows.
    uint8_t ch[255];

    String255() = default;
    String255(const char* text) : String255(std::string_view(text)) {}
    String255(std::string_view text) { Assign(text.data(), text.size()); }
    String255(const std::string& text) : String255(std::string_view(text)) {}

    void Assign(const char* bytes, std::size_t count) {
        len = static_cast<uint8_t>(std::min<std::size_t>(count, 255));
        std::memcpy(ch, bytes, len);
    }
    // Appends as much as fits.
    String255& Append(const char* bytes, std::size_t count) {
        std::size_t room = 255 - len;
        std::size_t n = std::min(room, count);
        std::memcpy(ch + len, bytes, n);
        len = static_cast<uint8_t>(len + n);
        return *this;
    }
    String255& operator+=(const String255& other) { return Append(reinterpret_cast<const char*>(other.ch), other.len); }
    String255& operator+=(char c) { return Append(&c, 1); }
    uint8_t& operator[](std::size_t i) { return ch[i]; }
    uint8_t operator[](std::size_t i) const { return ch[i]; }
    std::size_t size() const { return len; }
    bool empty() const { return len == 0; }
    std::string_view view() const { return {reinterpret_cast<const char*>(ch), len}; }
    std::string str() const { return std::string(view()); }
};

inline String255 operator+(String255 a, const String255& b) { return a += b; }
inline bool operator==(const String255& a, const String255& b) { return a.view() == b.view(); }
inline bool operator==(const String255& a, std::string_view b) { return a.view() == b; }
inline bool operator==(const String255& a, const char* b) { return a.view() == std::string_view(b); }
