// The screen drawn into a paletted picture, one byte per pixel (the colour's
// number), handed to libpng in one piece. The picture is written beside its
// final name and renamed into place, so that no reader ever sees half of it.
#include "tools/png_screen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include "platform/pc.h"
#include "tools/vga_font.h"

namespace {

// The VGA's sixteen colours, in the PC's colour numbers.
constexpr uint8_t kVgaPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

constexpr int kPictureColumns = pc::kScreenColumns * kCellColumns;

// A glyph row as its nine pixels, the ninth column as the VGA makes it.
uint16_t CellRow(uint8_t glyph, int row) {
    uint16_t bits = static_cast<uint16_t>(kVgaGlyphs[glyph][row] << 1);
    if (GlyphJoinsRight(glyph) && (bits & 0x2)) bits |= 0x1;
    return bits;
}

std::vector<uint8_t> DrawPixels(const uint8_t* cells, int rows, bool bright_backgrounds) {
    const uint8_t background_bits = bright_backgrounds ? 0x0F : 0x07;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(rows) * kGlyphRows * kPictureColumns);
    uint8_t* out = pixels.data();
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row_cells = cells + static_cast<std::size_t>(y) * pc::kScreenColumns * 2;
        for (int line = 0; line < kGlyphRows; ++line) {
            for (int x = 0; x < pc::kScreenColumns; ++x) {
                const uint8_t glyph = row_cells[x * 2];
                const uint8_t attr = row_cells[x * 2 + 1];
                const uint8_t fore = attr & 0x0F;
                const uint8_t back = (attr >> 4) & background_bits;
                const uint16_t bits = CellRow(glyph, line);
                for (int px = kCellColumns - 1; px >= 0; --px) *out++ = (bits >> px) & 1 ? fore : back;
            }
        }
    }
    return pixels;
}

std::string Failed(const std::string& path, const char* why) { return "cannot write " + path + ": " + why; }

}  // namespace

std::string WriteScreenPng(const std::string& path, const uint8_t* cells, int rows, bool bright_backgrounds) {
    std::vector<uint8_t> pixels = DrawPixels(cells, rows, bright_backgrounds);
    png_color colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = {kVgaPalette[i][0], kVgaPalette[i][1], kVgaPalette[i][2]};
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kPictureColumns;
    image.height = static_cast<png_uint_32>(rows * kGlyphRows);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.flags = PNG_IMAGE_FLAG_FAST;
    image.colormap_entries = 16;

    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return Failed(path, std::strerror(errno));
    // mkstemp makes the file private; a picture is for others to see.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* out = fdopen(fd, "wb");
    if (!out) {
        int err = errno;
        close(fd);
        unlink(temp.c_str());
        return Failed(path, std::strerror(err));
    }
    bool written = png_image_write_to_stdio(&image, out, 0, pixels.data(), kPictureColumns, colours) != 0;
    std::string why = written ? "" : image.message;
    if (std::fflush(out) != 0 && why.empty()) why = std::strerror(errno);
    if (std::fclose(out) != 0 && why.empty()) why = std::strerror(errno);
    if (why.empty() && std::rename(temp.c_str(), path.c_str()) != 0) why = std::strerror(errno);
    if (!why.empty()) {
        unlink(temp.c_str());
        return Failed(path, why.c_str());
    }
    return {};
}
