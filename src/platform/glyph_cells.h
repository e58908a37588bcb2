// Sixteen bytes of text into sixteen cells of video memory at once, for the
// console's bulk output.
//
// A run of glyphs in art is short (a colour change every few characters),
// so where a run ends has to be found without a branch per byte: the sixteen
// bytes are compared as one vector, the first control byte among them ends
// the run, and all sixteen cells are written in one go, the cells past the
// run keeping what they held. Written with the compiler's vector types, so
// it is plain code on every host.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace pc::detail {

constexpr int kGlyphBlock = 16;
// Cells (character and attribute) the block writer may touch past a row's
// last cell; the screen's memory is padded by as much, so a block at the
// end of the last row stays inside it.
constexpr std::size_t kGlyphBlockCellBytes = 2 * kGlyphBlock;

using Bytes16 = uint8_t __attribute__((vector_size(16)));

inline Bytes16 Load16(const uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store16(uint8_t* p, Bytes16 v) { std::memcpy(p, &v, sizeof v); }

inline Bytes16 Splat16(uint8_t b) { return Bytes16{} + b; }

// The top bits of the eight bytes of x, byte i as bit i.
inline unsigned TopBits(uint64_t x) {
    return static_cast<unsigned>(((x & 0x8080808080808080ull) * 0x0002040810204081ull) >> 56);
}

// Index of the first byte of v that is a control byte (below 20h, or 7Fh);
// 16 when there is none. Worked out without a branch, since whether a run
// ends inside the block is as unforeseeable as the run's length.
inline int FirstControl(Bytes16 v) {
    const auto control = (v < Splat16(0x20)) | (v == Splat16(0x7F));
    static_assert(sizeof control == 16);
    uint64_t halves[2];
    std::memcpy(halves, &control, sizeof halves);
    return std::countr_zero(TopBits(halves[0]) | TopBits(halves[1]) << 8 | 1u << kGlyphBlock);
}

// Which of 32 bytes a write of `cells` cells takes: 0xFF for the first
// 2 x cells, 0 for the rest, read as a window into this table.
struct CellMasks {
    uint8_t bytes[4 * kGlyphBlock] = {};
    constexpr CellMasks() {
        for (int i = 0; i < 2 * kGlyphBlock; ++i) bytes[i] = 0xFF;
    }
};
inline constexpr CellMasks kCellMasks{};

inline void KeepPast(uint8_t* cell, Bytes16 fresh, const uint8_t* mask) {
    const Bytes16 take = Load16(mask);
    Store16(cell, (fresh & take) | (Load16(cell) & ~take));
}

// Draws the bytes at text[0 .. glyphs) as glyphs in attr into the cells
// from cell on (glyphs at most 16); the other cells of the 16 keep theirs.
// text must have 16 bytes to read and cell 32 bytes to write.
inline void DrawBlock(const uint8_t* text, uint8_t* cell, uint8_t attr, int glyphs) {
    const Bytes16 v = Load16(text);
    const Bytes16 a = Splat16(attr);
    const Bytes16 low = __builtin_shufflevector(v, a, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const Bytes16 high = __builtin_shufflevector(v, a, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const uint8_t* mask = kCellMasks.bytes + 2 * (kGlyphBlock - glyphs);
    KeepPast(cell, low, mask);
    KeepPast(cell + 16, high, mask + 16);
}

}  // namespace pc::detail
