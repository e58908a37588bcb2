// halvex-render --png: the window drawn in the VGA's font (9 x 16 cells, the
// line-drawing glyphs joined into the ninth column) and the VGA's colours,
// read back from the picture it wrote.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render_files.h"
#include "support/sauce_bytes.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using test_support::Render;
using test_support::Result;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t At(int x, int y) const {
        const uint8_t* p = &rgb[static_cast<std::size_t>((y * width + x) * 3)];
        return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    }
    // The colour of one pixel of a cell (column, row from 1; px 0-8, line 0-15).
    uint32_t Cell(int column, int row, int px, int line) const {
        return At((column - 1) * 9 + px, (row - 1) * 16 + line);
    }
};

bool ReadPng(const std::string& path, Picture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

using RenderPng = RenderFile;

constexpr uint32_t kBlack = 0x000000, kBlue = 0x0000AA, kRed = 0xAA0000, kBrown = 0xAA5500, kBrightRed = 0xFF5555,
                   kYellow = 0xFFFF55, kWhite = 0xFFFFFF;

// An iCE picture, by its SAUCE record or by its own ESC[?33h, draws the
// blink bit as a bright background under the whole rules; the classic
// rules draw the same cells in their plain colours.
TEST_F(RenderPng, IcePicturesHaveBrightBackgrounds) {
    constexpr uint32_t kBrightBlue = 0x5555FF;
    const std::string cell = "\x1b[0;5;31;44m \x1b[0m\r\n";
    const std::string flagged = File("flagged.ans", cell + test_support::SauceAfterText(1));
    const std::string unflagged = File("plain.ans", cell + test_support::SauceAfterText(0));
    const std::string switched = File("switched.ans", "\x1b[?33h" + cell);
    struct Case {
        const char* what;
        std::vector<std::string> words;
        std::string input;
        const char* pictures;
        uint32_t background;
    };
    const Case cases[] = {
        {"SAUCE iCE flag, as the door reads it", {"--door", flagged}, "", "whole", kBrightBlue},
        {"SAUCE iCE flag from standard input",
         {"--door", "-"},
         cell + test_support::SauceAfterText(1),
         "whole",
         kBrightBlue},
        {"SAUCE iCE flag, classic rules", {"--door", flagged}, "", "classic", kBlue},
        {"SAUCE record without the flag", {"--door", unflagged}, "", "whole", kBlue},
        {"ESC[?33h in the text, as the door reads it", {"--door", switched}, "", "whole", kBrightBlue},
        {"ESC[?33h in the bytes as they are", {switched}, "", "whole", kBrightBlue},
    };
    for (const Case& c : cases) {
        const std::string png = (dir_ / "ice.png").string();
        std::vector<std::string> words = {"--png", png, "--rows", "2"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        Result r = Render(words, c.input, {{"HALVEX_PICTURES", c.pictures}});
        ASSERT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
        Picture p;
        ASSERT_TRUE(ReadPng(png, p)) << c.what;
        EXPECT_EQ(p.Cell(1, 1, 4, 8), c.background) << c.what;
    }
}

TEST_F(RenderPng, CellsAreVgaGlyphsInVgaColours) {
    // Row 1: a full block in yellow on blue, a box line and a light shade in
    // brown on black, "A" in white on red, a blinking bright red on blue.
    const std::string art = "\x1b[1;33;44m\xdb\x1b[0;33m\xc4\xb0\x1b[1;37;41mA\x1b[0;5;1;31;44mZ";
    const std::string png = (dir_ / "cells.png").string();
    Result r = Render({"--png", png, "--rows", "3", File("cells.ans", art)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    Picture p;
    ASSERT_TRUE(ReadPng(png, p));
    EXPECT_EQ(p.width, 720);
    EXPECT_EQ(p.height, 48);
    for (int line = 0; line < 16; ++line)
        for (int px = 0; px < 9; ++px) ASSERT_EQ(p.Cell(1, 1, px, line), kYellow) << px << "," << line;
    // The box line's row is joined into the ninth column; the shade's is not.
    for (int px = 0; px < 9; ++px) EXPECT_EQ(p.Cell(2, 1, px, 7), kBrown) << px;
    EXPECT_EQ(p.Cell(2, 1, 4, 0), kBlack);
    EXPECT_EQ(p.Cell(3, 1, 8, 0), kBlack);
    EXPECT_EQ(p.Cell(3, 1, 8, 1), kBlack);
    // "A": its bar (glyph row 7) is seven pixels wide, then red.
    for (int px = 0; px < 7; ++px) EXPECT_EQ(p.Cell(4, 1, px, 7), kWhite) << px;
    EXPECT_EQ(p.Cell(4, 1, 7, 7), kRed);
    EXPECT_EQ(p.Cell(4, 1, 0, 0), kRed);
    // Blink is shown as its colours.
    EXPECT_EQ(p.Cell(5, 1, 0, 0), kBlue);
    EXPECT_EQ(p.Cell(5, 1, 1, 2), kBrightRed);  // the Z's top bar
    // The rest of the window is the cleared light grey on black.
    EXPECT_EQ(p.Cell(80, 3, 8, 15), kBlack);
    EXPECT_EQ(p.Cell(6, 1, 0, 0), kBlack);
}

// The picture replaces what was at its name only once complete, and is as
// readable as the sysop's other files.
TEST_F(RenderPng, APictureReplacesTheOldOneAndIsReadableByOthers) {
    const std::string png = (dir_ / "shot.png").string();
    std::ofstream(png) << "an old picture";
    Result r = Render({"--png", png, "--door", File("a.ans", "\x1b[31mred\r\n")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Picture p;
    ASSERT_TRUE(ReadPng(png, p));
    EXPECT_EQ(p.height, 23 * 16);
    EXPECT_NE(fs::status(png).permissions() & fs::perms::others_read, fs::perms::none);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.ans", "shot.png"}));
}

// What may stand at the picture's name. Only a regular file is replaced; a
// special file is refused with one line and exit 2 and left as it is; a
// symbolic link keeps being a link and its target gets the picture; a write
// cut short by a full disk or the file size limit leaves nothing behind.
struct HostileOutput {
    const char* name;
    // Makes what stands at dir/out before the run (or the limit around it).
    void (*make)(const fs::path& dir);
    const char* shell_prefix;  // run under /bin/sh with this before the command; "" runs directly
    int exit_code;
    const char* kind_after;  // what out is afterwards, as stat -L says it
};

std::string KindOf(const fs::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return "missing";
    if (S_ISREG(st.st_mode)) return "regular";
    if (S_ISCHR(st.st_mode)) return "device";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISDIR(st.st_mode)) return "directory";
    if (S_ISSOCK(st.st_mode)) return "socket";
    return "other";
}

const HostileOutput kHostileOutputs[] = {
    {"Device", [](const fs::path& d) { ASSERT_EQ(mknod((d / "out").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }, "",
     2, "device"},
    {"Fifo", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "out").c_str(), 0666), 0); }, "", 2, "fifo"},
    {"Directory", [](const fs::path& d) { fs::create_directory(d / "out"); }, "", 2, "directory"},
    {"LinkToAFile",
     [](const fs::path& d) {
         std::ofstream(d / "target.png") << "old";
         fs::create_symlink("target.png", d / "out");
     },
     "", 0, "regular"},
    {"LinkToNothingYet", [](const fs::path& d) { fs::create_symlink("target.png", d / "out"); }, "", 0, "regular"},
    {"LinkToADevice",
     [](const fs::path& d) {
         ASSERT_EQ(mknod((d / "node").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         fs::create_symlink("node", d / "out");
     },
     "", 2, "device"},
    {"FileSizeLimit", [](const fs::path& d) { std::ofstream(d / "out") << "old"; }, "ulimit -f 1; ", 2, "regular"},
};

class HostilePng : public RenderFile, public ::testing::WithParamInterface<HostileOutput> {};

TEST_P(HostilePng, OnlyARegularFileIsReplaced) {
    const HostileOutput& row = GetParam();
    row.make(dir_);
    if (HasFatalFailure()) return;
    const fs::path out = dir_ / "out";
    const bool was_link = fs::is_symlink(out);
    const std::string art = File("art.ans", "\x1b[1;33;44mHello\r\n");
    Result r;
    if (*row.shell_prefix) {
        r = test_support::RunTool("/bin/sh", {"-c", std::string(row.shell_prefix) + "exec \"$0\" \"$@\"",
                                              HALVEX_RENDER_BIN, "--rows", "1000", "--png", out.string(), art});
    } else {
        r = Render({"--png", out.string(), art});
    }
    EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
    EXPECT_EQ(KindOf(out), row.kind_after);
    EXPECT_EQ(fs::is_symlink(out), was_link);
    if (row.exit_code != 0) {
        EXPECT_NE(r.err.find("halvex-render: cannot write " + out.string() + ": "), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
        Picture p;
        EXPECT_TRUE(ReadPng(out.string(), p));
    }
    // No temporary file is left beside it, whatever happened.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find(".XXXX"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "out" || name == "art.ans" || name == "target.png" || name == "node") << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, HostilePng, ::testing::ValuesIn(kHostileOutputs),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
