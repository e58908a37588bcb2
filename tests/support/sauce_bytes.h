// A picture's SAUCE record as an editor appends it: the Ctrl-Z that ends
// the text, then the 128 bytes of character data (80 columns, 25 lines) with
// the TFlags given (bit 0: iCE colours).
#pragma once

#include <cstdint>
#include <string>

namespace test_support {

inline std::string SauceAfterText(uint8_t tflags) {
    std::string record = "SAUCE00" + std::string(35 + 20 + 20, ' ') + "20240101" + std::string(4, '\0');
    record += '\x01';                                  // data type 1: character
    record += '\x01';                                  // file type 1: ANSi
    record += std::string("\x50\0\x19\0\0\0\0\0", 8);  // 80 columns, 25 lines
    record += '\0';                                    // no comment lines
    record += static_cast<char>(tflags);
    record += std::string(22, '\0');  // no font named
    return "\x1a" + record;
}

}  // namespace test_support
