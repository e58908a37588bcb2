// halvex-render end to end: the real binary on files and standard input.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "render_files.h"
#include "support/text.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using test_support::Render;
using test_support::Result;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    EXPECT_EQ(start, text.size()) << "the output ends with a newline";
    return lines;
}

// The --json form of a screen: every cell a blank in 07h unless listed.
struct Cell {
    int x, y;
    int c, a;
};
std::string ExpectedJson(int rows, int cx, int cy, int attr, const std::vector<Cell>& cells) {
    std::vector<std::vector<std::pair<int, int>>> screen(static_cast<std::size_t>(rows),
                                                         std::vector<std::pair<int, int>>(80, {32, 7}));
    for (const Cell& c : cells)
        screen.at(static_cast<std::size_t>(c.y - 1)).at(static_cast<std::size_t>(c.x - 1)) = {c.c, c.a};
    std::string s = "{\"cursor\":{\"x\":" + std::to_string(cx) + ",\"y\":" + std::to_string(cy) +
                    "},\"attr\":" + std::to_string(attr) + ",\"rows\":[";
    for (std::size_t y = 0; y < screen.size(); ++y) {
        s += y ? ",[" : "[";
        for (std::size_t x = 0; x < 80; ++x) {
            if (x) s += ',';
            (s += '[') += std::to_string(screen[y][x].first) + "," + std::to_string(screen[y][x].second) + "]";
        }
        s += "]";
    }
    return s + "]}";
}

TEST_F(RenderFile, TextRowsAreUtf8WithTrailingBlanksCut) {
    std::string art =
        "\x1b[1;33mHello\x1b[0m \xdb\xb0\xb1\xb2\r\n"
        "\xc9\xcd\xbb \x1bx \x03\x1e\xe1\r\n"
        "\x1b[44m      \r\n"
        "\x1b[5;10HX";
    Result r = Render({File("art.ans", art)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[0], "Hello \u2588\u2591\u2592\u2593");
    EXPECT_EQ(lines[1], "\u2554\u2550\u2557 \u2190x \u2665\u25b2\u00df");
    EXPECT_EQ(lines[2], "");  // coloured blanks are still blanks
    EXPECT_EQ(lines[4], "         X");
    for (std::size_t i = 5; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << i;
}

TEST_F(RenderFile, JsonGivesCursorAttributeAndEveryCell) {
    Result r = Render({"--json", "--rows", "3", File("a.ans", "AB\x1b[1;44m\x1b[2;80HZ\x1b[3;2H\xdb")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test_support::TrimRight(r.out, '\n'),
              ExpectedJson(3, 3, 3, 0x1F, {{1, 1, 'A', 7}, {2, 1, 'B', 7}, {80, 2, 'Z', 0x1F}, {2, 3, 0xDB, 0x1F}}));
}

TEST_F(RenderFile, JsonOfAnEmptyFileIsTheClearedWindow) {
    Result r = Render({File("empty.ans", ""), "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test_support::TrimRight(r.out, '\n'), ExpectedJson(23, 1, 1, 7, {}));
}

TEST_F(RenderFile, RowsSetTheWindowHeight) {
    struct Row {
        std::vector<std::string> words;
        std::string art;
        std::vector<std::string> lines;
    };
    std::string six = "1\r\n2\r\n3\r\n4\r\n5\r\n6";
    std::vector<std::string> thousand(1000, "");
    thousand[998] = std::string(79, ' ') + "Z";  // the last cell wraps and scrolls one row
    std::string forty;
    std::vector<std::string> forty_lines;
    for (int i = 1; i <= 40; ++i) {
        forty += std::to_string(i) + "\r\n";
        forty_lines.push_back(std::to_string(i));
    }
    std::vector<std::string> default_rows(23, "");
    default_rows[22] = "6X";
    default_rows[21] = "5";
    default_rows[20] = "4";
    default_rows[19] = "3";
    default_rows[18] = "2";
    default_rows[17] = "1";
    const Row rows[] = {
        {{"--rows", "5"}, six, {"2", "3", "4", "5", "6"}},
        {{"--rows=1"}, six, {"6"}},
        {{"--rows", "1000"}, "\x1b[1000;80HZ", thousand},
        {{}, "\x1b[18;1H" + six + "\x1b[24;1HX", default_rows},  // row 24 lies outside the door's window
        // As tall as the picture: nothing scrolls away, and the rows below
        // its last one in use (the cursor's among them) are not printed.
        {{"--rows", "all"}, forty, forty_lines},
        {{"--door", "--rows=all"}, forty, forty_lines},
        {{"--rows", "all"}, "top\r\n\r\n\x1b[44m \x1b[0m\r\n\r\n", {"top", "", ""}},  // a blue blank is in use
        {{"--rows", "all"}, "", {""}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> words = row.words;
        words.push_back(File("r.ans", row.art));
        Result r = Render(words);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(Lines(r.out), row.lines) << (row.words.empty() ? "default" : row.words[0]);
    }
}

TEST_F(RenderFile, DashReadsStandardInput) {
    std::string art = "\x1b[2;3Hin\x1b[1;31m";
    Result text = Render({"-", "--rows", "2"}, art);
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out, "\n  in\n");
    Result json = Render({"--json", "--rows", "2", "-"}, art);
    EXPECT_EQ(test_support::TrimRight(json.out, '\n'), ExpectedJson(2, 5, 2, 0x0C, {{3, 2, 'i', 7}, {4, 2, 'n', 7}}));
}

TEST_F(RenderFile, BytesAreTakenExactlyAsTheyAre) {
    // NUL ignored, CR without LF, and a sequence left open at the end.
    Result r = Render({"--json", "--rows", "1", File("raw.ans", std::string("A\0B\rC\x1b[1;3", 10))});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test_support::TrimRight(r.out, '\n'), ExpectedJson(1, 2, 1, 7, {{1, 1, 'C', 7}, {2, 1, 'B', 7}}));
}

TEST_F(RenderFile, UnreadableFilesAndBadWordsExitTwoWithOneLine) {
    std::string missing = (dir_ / "no-such.ans").string();
    struct Row {
        std::vector<std::string> words;
        std::string mentions;
    };
    const Row rows[] = {
        {{missing}, missing},
        {{"--json", dir_.string()}, dir_.string()},  // a directory reads as an error
        {{"--rows", "0", missing}, "--rows"},
        {{"--rows", "1001", missing}, "--rows"},
        {{"--rows", "x", missing}, "--rows"},
        {{"--rows"}, "--rows"},
        {{}, "file"},
        {{"--colour", missing}, "--colour"},
        {{"--png"}, "--png"},
        {{"--json", "--png", (dir_ / "a.png").string(), missing}, "--png"},
        {{"--png", (dir_ / "no-such-dir" / "a.png").string(), File("p.ans", "x")}, "no-such-dir/a.png"},
        {{"--png", (dir_ / "adir").string(), File("p.ans", "x")}, "adir"},  // a directory is no picture
        {{"--door", missing}, missing},
    };
    fs::create_directories(dir_ / "adir");
    for (const Row& row : rows) {
        Result r = Render(row.words);
        std::string what = row.words.empty() ? "(none)" : row.words[0] + " " + row.words.back();
        EXPECT_EQ(r.exit_code, 2) << what;
        EXPECT_EQ(r.out, "") << what;
        ASSERT_FALSE(r.err.empty()) << what;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_NE(r.err.find(row.mentions), std::string::npos) << r.err;
    }
    // A failed picture leaves nothing behind beside its name.
    for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "adir" || name == "p.ans") << name;
    }
}

TEST_F(RenderFile, HelpPrintsTheUsageAndExitsZero) {
    Result r = Render({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: halvex-render [--rows N] [--json | --png OUT.png] [--door] FILE|-\n", 0), 0u)
        << r.out;
    for (const char* option : {"--rows", "--json", "--png", "--door", "--help"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// --door reads the file as the display does before it shows it: the rest of
// the file after Ctrl-Z (a SAUCE record), lines starting with "@" and, under
// the classic rules, blank lines and everything past 255 characters of a
// line are never drawn. The bytes as they are show all of it.
TEST_F(RenderFile, DoorReadsTheFileAsTheDisplayDoes) {
    const std::string art = "@drawn by nobody\r\ntop\r\n\r\n" + std::string(260, 'x') +
                            "\r\n\x1a"
                            "SAUCE00Sunset";
    const std::string file = File("door.ans", art);
    struct Row {
        std::vector<std::string> words;
        std::map<std::string, std::string> env;
        std::vector<std::string> first_rows;
    };
    const std::string x80(80, 'x');
    const Row rows[] = {
        {{}, {}, {"@drawn by nobody", "top", "", x80, x80, x80, std::string(20, 'x'), "\u2192SAUCE00Sunset"}},
        {{"--door"}, {}, {"top", x80, x80, x80, std::string(15, 'x'), "", "", ""}},
        {{"--door"}, {{"HALVEX_PICTURES", "whole"}}, {"top", "", x80, x80, x80, std::string(20, 'x'), "", ""}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> words = row.words;
        words.push_back(file);
        Result r = Render(words, "", row.env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> lines = Lines(r.out);
        lines.resize(row.first_rows.size());
        EXPECT_EQ(lines, row.first_rows) << (row.words.empty() ? "as it is" : "--door") << " " << row.env.size();
    }
    Result bad = Render({"--door", file}, "", {{"HALVEX_PICTURES", "both"}});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.err, "halvex-render: HALVEX_PICTURES must be classic or whole, not 'both'\n");
}

// The display starts from its own clear in bright white on black: a blank
// cell of the window is 0Fh, and text without a colour of its own is drawn
// in it.
TEST_F(RenderFile, DoorStartsInBrightWhiteOnBlack) {
    Result r = Render({"--door", "--json", "--rows", "2", File("plain.ans", "Hi")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // "Hi" and its line end, after which the colour in force is put back.
    std::vector<Cell> cells;
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 80; ++x) cells.push_back({x, y, ' ', 0x0F});
    cells[0].c = 'H';
    cells[1].c = 'i';
    EXPECT_EQ(test_support::TrimRight(r.out, '\n'), ExpectedJson(2, 1, 2, 0x0F, cells));
}

// A preview of what the door would read ends at the door's cap, whatever
// the input: /dev/zero, a sparse file of gigabytes with no CR, a FIFO that
// nobody writes to (an empty picture).
TEST_F(RenderFile, DoorPreviewsOfEndlessInputsEnd) {
    const std::string sparse = dir_ / "huge.ans";
    {
        const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t{8} << 30), 0);
        close(fd);
    }
    const std::string fifo = dir_ / "pipe.ans";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& file : {std::string("/dev/zero"), sparse, fifo}) {
        for (const char* rules : {"classic", "whole"}) {
            Result r = Render({"--door", file}, "", {{"HALVEX_PICTURES", rules}});
            EXPECT_EQ(r.exit_code, 0) << file << " " << rules << ": " << r.err;
        }
    }
}

}  // namespace
