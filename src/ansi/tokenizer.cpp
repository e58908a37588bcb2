#include "ansi/tokenizer.h"

#include <string_view>

namespace ansi {

// The first ESC "[" "M" in the text is where the tokenizer, reading the
// text from the start, opens music: until music opens, every ESC opens an
// escape (in text, after a lone ESC, or cutting a CSI sequence off), the
// "[" right after it always opens a CSI sequence, and an "M" right after
// that always opens music. So a search for the three bytes finds it, at the
// speed of a byte search; the tokenizer's tests hold the two together.
std::size_t FindMusicIntroducer(const uint8_t* text, std::size_t count) {
    return std::string_view(reinterpret_cast<const char*>(text), count).find(kMusicIntroducer);
}

}  // namespace ansi
