// The screen drawn into a paletted picture, one byte per pixel (the colour's
// number), handed to libpng in one piece. The picture is written beside its
// final name and renamed into place, so that no reader ever sees half of it.
// Only a regular file is ever replaced: a rename over a device node, a FIFO
// or a socket would put a plain file where the system keeps its node (run
// as root, --png /dev/null would destroy it), so the name is looked at
// first; a symbolic link is followed, so the link stays and its target gets
// the picture.
#include "tools/png_screen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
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

// Links in a row a name may pass before it is taken as a loop, as the
// kernel's own limit for a path.
constexpr int kMaxLinkHops = 40;

// The file a name stands for once its symbolic links are followed (a link
// whose target does not exist yet names the file to make). Empty, with
// `why` set, when the links go round or cannot be read.
std::string LinkTarget(const std::string& path, std::string& why) {
    std::string name = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(name.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
            why = n < 0 ? std::strerror(errno) : "the link changed while it was read";
            return {};
        }
        std::string next(target.data(), static_cast<std::size_t>(n));
        if (next.empty() || next[0] != '/') {
            const std::size_t slash = name.rfind('/');
            if (slash != std::string::npos) next = name.substr(0, slash + 1) + next;
        }
        name = next;
    }
    why = std::strerror(ELOOP);
    return {};
}

// Why a file that is there may not be replaced: empty for a regular file
// or no file at all.
const char* NotReplaceable(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return nullptr;
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a regular file";
    if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a regular file";
    if (S_ISSOCK(st.st_mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

// A write past the file size limit (ulimit -f) is an error of the write,
// not the end of the program: with SIGXFSZ ignored the write fails with
// EFBIG and the temporary file is removed like after any other failure.
struct FileSizeSignalIgnored {
    struct sigaction old {};
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &old);
    }
    ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &old, nullptr); }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;
};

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

    std::string link_why;
    const std::string target = LinkTarget(path, link_why);
    if (target.empty()) return Failed(path, link_why.c_str());
    if (const char* why = NotReplaceable(target)) return Failed(path, why);
    const FileSizeSignalIgnored size_limit_is_an_error;

    std::string temp = target + ".XXXXXX";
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
    if (why.empty() && std::rename(temp.c_str(), target.c_str()) != 0) why = std::strerror(errno);
    if (!why.empty()) {
        unlink(temp.c_str());
        return Failed(path, why.c_str());
    }
    return {};
}
