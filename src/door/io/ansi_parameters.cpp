// Reading a control sequence's parameter text. Art is mostly colour
// changes, so this is where the local emulation spends much of its time:
// the text is read in one pass for everything a final byte may want of it,
// and the meaning of a short text is remembered, since art uses the same
// few colour codes over and over.
#include "door/io/ansi_parameters.h"

#include <bit>
#include <cstring>

#include "common/ansi_colors.h"

namespace {

// What one SGR parameter does to the attribute, as (attr AND keep) OR set.
struct SgrEffect {
    uint8_t keep = 0xFF;
    uint8_t set = 0;
};
constexpr SgrEffect SgrRule(int n) {
    if (n == 0) return {0x00, 0x07};
    if (n == 1) return {0xFF, 0x08};
    if (n == 5) return {0xFF, 0x80};
    if (n >= 30 && n <= 37) return {0xF8, PcColorOfAnsi(n - 30)};
    if (n >= 40 && n <= 47) return {0x8F, static_cast<uint8_t>(PcColorOfAnsi(n - 40) << 4)};
    return {};
}
// The rules worked out once for 0-47; every larger parameter is the last
// entry, which changes nothing.
constexpr int kLastSgrRule = 48;
struct SgrTable {
    SgrEffect effect[kLastSgrRule + 1] = {};
    constexpr SgrTable() {
        for (int n = 0; n <= kLastSgrRule; ++n) effect[n] = SgrRule(n);
    }
};
constexpr SgrTable kSgr{};

// The parameter n applied after what `so_far` does.
AnsiParameters ThenSgr(AnsiParameters so_far, uint16_t n) {
    const SgrEffect& e = kSgr.effect[n < kLastSgrRule ? n : kLastSgrRule];
    so_far.keep = static_cast<uint8_t>(so_far.keep & e.keep);
    so_far.set = static_cast<uint8_t>((so_far.set & e.keep) | e.set);
    return so_far;
}

AnsiParameters ReadByteByByte(const uint8_t* q, const uint8_t* limit, const uint8_t*& end) {
    AnsiParameters read;
    uint16_t number = 0;
    bool in_first = true;
    for (; q < limit && IsParameterByte(*q); ++q) {
        // No branch on which of the two it is: a digit or a ";" is as hard
        // to foresee as the numbers themselves.
        const unsigned digit = static_cast<unsigned>(*q - '0');
        const bool is_digit = digit < 10;
        const AnsiParameters applied = ThenSgr(read, number);
        read.keep = is_digit ? read.keep : applied.keep;
        read.set = is_digit ? read.set : applied.set;
        number = is_digit ? static_cast<uint16_t>(number * 10 + digit) : 0;
        in_first = in_first && is_digit;
        read.first = in_first ? number : read.first;
    }
    end = q;
    const AnsiParameters last = ThenSgr(read, number);
    read.keep = last.keep;
    read.set = last.set;
    return read;
}

// Eight bytes at a time, on hosts that store the lowest byte of a word first.
constexpr int kWordBytes = 8;
constexpr uint64_t kEachByte = 0x0101010101010101ull;
constexpr uint64_t kTopBits = 0x8080808080808080ull;

// Bit 7 set in the first byte of x that is neither a digit nor ";" (bytes
// after that one may be marked too).
uint64_t NotParameterBytes(uint64_t x) {
    const uint64_t below_digits = (x - 0x30 * kEachByte) & ~x;
    const uint64_t above_semicolon = ((x & ~kTopBits) + (0x7F - 0x3B) * kEachByte) | x;
    const uint64_t colon = x ^ (0x3A * kEachByte);
    return (below_digits | above_semicolon | ((colon - kEachByte) & ~colon)) & kTopBits;
}

// The meanings of recent short texts, by the text's bytes as one word (no
// parameter byte is 0, so the word tells the length too; 0 is no text).
constexpr int kMemoSlotBits = 10;
struct ParameterMemo {
    uint64_t text[1 << kMemoSlotBits] = {};
    AnsiParameters meaning[1 << kMemoSlotBits] = {};
    // Whether the whole text is digits and ";" (a text cut by the tokenizer
    // may hold other parameter bytes).
    bool plain[1 << kMemoSlotBits] = {};
};
ParameterMemo memo;

std::size_t MemoSlot(uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> (64 - kMemoSlotBits); }

}  // namespace

void ForgetAnsiParameterTexts() { memo = ParameterMemo{}; }

AnsiParameters ReadCutAnsiParameters(const uint8_t* text, std::size_t count, const uint8_t* readable_end, bool& plain) {
    if constexpr (std::endian::native == std::endian::little) {
        if (count < kWordBytes && readable_end - text >= kWordBytes) {
            uint64_t word = 0;
            std::memcpy(&word, text, sizeof word);
            const uint64_t key = word & ((uint64_t{1} << (8 * count)) - 1);
            const std::size_t slot = MemoSlot(key);
            if (memo.text[slot] != key) {
                const uint8_t* read_to = nullptr;
                memo.meaning[slot] = ReadByteByByte(text, text + count, read_to);
                memo.plain[slot] = read_to == text + count;
                memo.text[slot] = key;
            }
            plain = memo.plain[slot];
            return memo.meaning[slot];
        }
    }
    const uint8_t* read_to = nullptr;
    const AnsiParameters read = ReadByteByByte(text, text + count, read_to);
    plain = read_to == text + count;
    return read;
}

AnsiParameters ReadAnsiParameters(const uint8_t* text, const uint8_t* limit, const uint8_t*& end) {
    if constexpr (std::endian::native == std::endian::little) {
        if (limit - text >= kWordBytes) {
            uint64_t word = 0;
            std::memcpy(&word, text, sizeof word);
            const uint64_t stops = NotParameterBytes(word);
            const int length = std::countr_zero(stops) / 8;
            if (length > 0 && length < kWordBytes) {
                const uint64_t key = word & ((uint64_t{1} << (8 * length)) - 1);
                const std::size_t slot = MemoSlot(key);
                end = text + length;
                if (memo.text[slot] == key) return memo.meaning[slot];
                const uint8_t* read_to = nullptr;
                memo.meaning[slot] = ReadByteByByte(text, end, read_to);
                memo.plain[slot] = true;
                memo.text[slot] = key;
                return memo.meaning[slot];
            }
        }
    }
    return ReadByteByByte(text, limit, end);
}
