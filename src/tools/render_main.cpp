// halvex-render [--rows N] [--json | --png OUT.png] [--door] FILE|-
//
// Runs the bytes of FILE (or standard input for "-"), exactly as they are,
// through the door's own local ANSI interpreter onto an 80 x N console window
// (N 1-1000, default 23: the door's window; "all": 5000 rows, printed up to
// the last row that holds anything), starting cleared with the cursor
// at (1, 1) and attribute 07h, and prints the window:
//   default  N lines of UTF-8, CP437 glyphs as Unicode, trailing blanks cut;
//   --json   {"cursor":{"x":X,"y":Y},"attr":A,"rows":[[[C,A],...],...]};
//   --png    the window as a picture in OUT.png, in the VGA's font and colours.
// With --door the file is first read and shown as the door shows a picture:
// the display's own line reading (HALVEX_PICTURES) and sending, from the
// display's clear in bright white on black, up to where the closing prompt
// would be drawn. --help prints the usage.
// Exit code 0; 2 with a one-line message on standard error when the file
// cannot be read, the picture cannot be written or the command line is
// wrong; 1 when the text output cannot be written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "door/io/current_attr.h"
#include "door/io/local_ansi.h"
#include "door/session/session.h"
#include "platform/cp437.h"
#include "platform/host/host.h"
#include "platform/pc.h"
#include "sharefile/sauce.h"
#include "tools/png_screen.h"
#include "viewer/display.h"
#include "viewer/picture_lines.h"

namespace {

constexpr int kDefaultRows = 23;
constexpr int kMaxRows = 1000;
// --rows all: a window taller than any picture a sysop shows, so that
// nothing scrolls away; only its rows down to the last that holds anything
// are printed.
constexpr int kAllRows = 5000;
constexpr std::size_t kReadChunkBytes = 64 * 1024;
constexpr int kExitError = 2;
constexpr int kExitTextUnwritable = 1;

constexpr const char* kUsage = "halvex-render [--rows N] [--json | --png OUT.png] [--door] FILE|-";
constexpr const char* kHelp =
    "usage: halvex-render [--rows N] [--json | --png OUT.png] [--door] FILE|-\n"
    "Shows an ANSI file (- for standard input) as the door's local screen draws it,\n"
    "on a window 80 columns wide.\n"
    "  --rows N       the window's height, 1-1000 (default 23, the door's window); all: as tall\n"
    "                 as the picture needs (up to 5000 rows), printed down to its last row in use\n"
    "  --json         every cell's CP437 byte and attribute, the cursor and the attribute, as JSON\n"
    "  --png OUT.png  the window as a picture in the VGA's font and colours\n"
    "  --door         read and show the file as the door shows a picture (HALVEX_PICTURES\n"
    "                 decides the line rules): the screen just before the closing prompt\n"
    "  --help         this text\n"
    "Without --json or --png the rows are printed as UTF-8 text.\n";

struct RenderArgs {
    int rows = kDefaultRows;
    bool all_rows = false;  // --rows all
    bool json = false;
    bool door = false;
    std::string png;  // the picture's path; empty for text or JSON
    std::string file;
};
RenderArgs args;

[[noreturn]] void UsageError(const std::string& why) {
    std::fprintf(stderr, "halvex-render: %s (usage: %s)\n", why.c_str(), kUsage);
    std::exit(kExitError);
}

bool ParseRows(const char* text, int& rows) {
    if (std::strcmp(text, "all") == 0) {
        rows = kAllRows;
        args.all_rows = true;
        return true;
    }
    args.all_rows = false;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > kMaxRows) return false;
    rows = static_cast<int>(value);
    return true;
}

void ParseArgs(int argc, char** argv) {
    bool have_file = false;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (options_done) {
            if (have_file) UsageError("more than one file named");
            args.file = word;
            have_file = true;
        } else if (word == "--") {
            options_done = true;
        } else if (word == "--help") {
            std::fputs(kHelp, stdout);
            std::exit(std::fflush(stdout) == 0 ? 0 : kExitTextUnwritable);
        } else if (word == "--json") {
            args.json = true;
        } else if (word == "--door") {
            args.door = true;
        } else if (word == "--png" || word.rfind("--png=", 0) == 0) {
            if (word == "--png") {
                if (i + 1 >= argc) UsageError("--png needs the picture's file name");
                args.png = argv[++i];
            } else {
                args.png = word.substr(6);
            }
            if (args.png.empty()) UsageError("--png needs the picture's file name");
        } else if (word == "--rows" || word.rfind("--rows=", 0) == 0) {
            const char* value = nullptr;
            if (word == "--rows") {
                if (i + 1 >= argc) UsageError("--rows needs a number");
                value = argv[++i];
            } else {
                value = argv[i] + 7;
            }
            if (!ParseRows(value, args.rows))
                UsageError(std::string("--rows must be 1-1000 or all, not '") + value + "'");
        } else if (word.size() > 1 && word[0] == '-' && !have_file) {
            UsageError("unknown option '" + word + "'");
        } else if (!have_file) {
            args.file = word;
            have_file = true;
        } else {
            UsageError("more than one file named");
        }
    }
    if (!have_file) UsageError("no file named");
    if (args.json && !args.png.empty()) UsageError("--json and --png are two outputs: choose one");
}

// UTF-8 forms of the 256 glyphs, worked out once.
struct GlyphUtf8 {
    char bytes[256][4] = {};
    uint8_t length[256] = {};
    constexpr GlyphUtf8() {
        for (int b = 0; b < 256; ++b) length[b] = static_cast<uint8_t>(EncodeUtf8(Cp437ToUnicode[b], bytes[b]));
    }
};
constexpr GlyphUtf8 kGlyphUtf8{};

void AppendNumber(std::string& out, unsigned value) {
    char digits[12];
    int n = std::snprintf(digits, sizeof digits, "%u", value);
    out.append(digits, static_cast<std::size_t>(n));
}

// A cell whose glyph is a plain blank (space, or NUL which the PC draws
// blank) counts as trailing blank; FFh is a no-break space and is kept.
constexpr bool IsBlankGlyph(uint8_t c) { return c == ' ' || c == 0; }

// The rows of the window down to its last that holds anything: a glyph
// that is not blank, or a background that is not black (blink, which an
// iCE picture shows as a bright background, counts as one). At least one.
int RowsInUse(const uint8_t* cells, int rows) {
    for (int y = rows; y > 1; --y) {
        const uint8_t* row = cells + static_cast<std::size_t>(y - 1) * pc::kScreenColumns * 2;
        for (int x = 0; x < pc::kScreenColumns; ++x)
            if (!IsBlankGlyph(row[x * 2]) || (row[x * 2 + 1] & 0xF0) != 0) return y;
    }
    return 1;
}

std::string TextScreen(const uint8_t* cells) {
    std::string out;
    out.reserve(static_cast<std::size_t>(args.rows) * (pc::kScreenColumns * 3 + 1));
    for (int y = 0; y < args.rows; ++y) {
        const uint8_t* row = cells + static_cast<std::size_t>(y) * pc::kScreenColumns * 2;
        int last = pc::kScreenColumns;
        while (last > 0 && IsBlankGlyph(row[(last - 1) * 2])) --last;
        for (int x = 0; x < last; ++x) {
            uint8_t c = row[x * 2];
            out.append(kGlyphUtf8.bytes[c], kGlyphUtf8.length[c]);
        }
        out += '\n';
    }
    return out;
}

std::string JsonScreen(const uint8_t* cells) {
    std::string out;
    out.reserve(static_cast<std::size_t>(args.rows) * pc::kScreenColumns * 10 + 64);
    out += "{\"cursor\":{\"x\":";
    AppendNumber(out, static_cast<unsigned>(pc::ConWhereX()));
    out += ",\"y\":";
    AppendNumber(out, static_cast<unsigned>(pc::ConWhereY()));
    out += "},\"attr\":";
    AppendNumber(out, CurrentAttr);
    out += ",\"rows\":[";
    for (int y = 0; y < args.rows; ++y) {
        if (y) out += ',';
        out += '[';
        const uint8_t* row = cells + static_cast<std::size_t>(y) * pc::kScreenColumns * 2;
        for (int x = 0; x < pc::kScreenColumns; ++x) {
            if (x) out += ',';
            out += '[';
            AppendNumber(out, row[x * 2]);
            out += ',';
            AppendNumber(out, row[x * 2 + 1]);
            out += ']';
        }
        out += ']';
    }
    out += "]}\n";
    return out;
}

[[noreturn]] void Unreadable(const char* why) {
    std::fprintf(stderr, "halvex-render: cannot read %s: %s\n", args.file == "-" ? "standard input" : args.file.c_str(),
                 why);
    pc::Halt(kExitError);
}

// The bytes as they are, through the local emulation.
void RenderBytes(FILE* in) {
    std::vector<uint8_t> chunk(kReadChunkBytes);
    for (;;) {
        std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
        if (got > 0) LocalWriteBytes(chunk.data(), got);
        if (got < chunk.size()) {
            if (std::ferror(in)) Unreadable(std::strerror(errno));
            return;
        }
    }
}

// The file read and shown by the display's own code, as a local session of
// a caller with ANSI: the display's clear leaves the window blank in the
// menu's bright white on black, the lines go out as the door sends them,
// and nothing is drawn that the door draws only after the last line.
void RenderAsTheDoor(FILE* in, std::size_t file_bytes) {
    DoorSession.AnsiEnabled = 1;
    DoorSession.BaudRate = 0;
    CurrentAttr = 0x0F;
    pc::ConClrScr();
    static uint8_t piece[kReadChunkBytes];
    AnsiLines store;
    bool failed = false;
    // The last bytes read are kept for the SAUCE record, which follows the
    // Ctrl-Z that ends the text: the input is read on for it, a regular
    // file up to the size it had, anything else up to the door's cap.
    std::string tail;
    std::size_t total = 0;
    const std::size_t limit = file_bytes != kDosTextUnlimited ? file_bytes : kMaxAnsiTextBytes;
    auto read = [&](uint8_t* buffer, std::size_t capacity) -> std::size_t {
        std::size_t got = std::fread(buffer, 1, capacity, in);
        failed = failed || std::ferror(in);
        total += got;
        tail.append(reinterpret_cast<const char*>(buffer), got);
        if (tail.size() > kSauceRecordBytes) tail.erase(0, tail.size() - kSauceRecordBytes);
        return got;
    };
    ReadAnsiPicture(store, PictureRules, piece, sizeof piece, read, file_bytes);
    if (store.rules == PictureLines::Whole) {
        while (total < limit && read(piece, std::min(sizeof piece, limit - total)) > 0) continue;
        const std::optional<SauceRecord> sauce = FindSauceRecord(tail);
        store.ice_colours = sauce && sauce->AsksForIceColours();
    }
    if (failed) Unreadable(std::strerror(errno));
    SendAnsiLines(store);
}

// The named file, opened without waiting for a FIFO's writer. A regular
// file is read, as the door reads it, no further than the size it has now;
// anything else (a pipe, a device) is the preview's input as standard input
// is, read as it comes up to the door's cap, and a FIFO that nobody writes
// to is an empty picture.
FILE* OpenInput(std::size_t& file_bytes) {
    const int fd = open(args.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        file_bytes = static_cast<std::size_t>(st.st_size);
    } else {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    FILE* in = fdopen(fd, "rb");
    if (!in) close(fd);
    return in;
}

void RenderProgram() {
    // Nothing goes to the terminal as plain lines: the window is the output.
    pc::ConTakeOver();
    pc::ConWindow(1, 1, pc::kScreenColumns, args.rows);
    CurrentAttr = 0x07;
    pc::ConClrScr();

    // The rules also decide how the emulation reads private sequences, so
    // they are read for the bytes as they are too; only a preview made as
    // the door reads a picture must not go by other rules than the board's.
    const std::string warning = ReadPictureSetting();
    if (args.door) {
        if (!warning.empty()) {
            // A preview made by other rules than the board's would mislead.
            std::fprintf(stderr, "halvex-render: HALVEX_PICTURES must be classic or whole, not '%s'\n",
                         pc::DosGetEnv("HALVEX_PICTURES").c_str());
            pc::Halt(kExitError);
        }
    }
    std::size_t file_bytes = kDosTextUnlimited;
    FILE* in = args.file == "-" ? stdin : OpenInput(file_bytes);
    if (!in) Unreadable(std::strerror(errno));
    if (args.door)
        RenderAsTheDoor(in, file_bytes);
    else
        RenderBytes(in);
    if (in != stdin) std::fclose(in);

    uint16_t segment = pc::VideoModeAtStart() == 7 ? pc::kMonoVideoSegment : pc::kColorVideoSegment;
    const uint8_t* cells = pc::VideoMemory(segment);
    if (args.all_rows) args.rows = RowsInUse(cells, args.rows);
    if (!args.png.empty()) {
        std::string why = WriteScreenPng(args.png, cells, args.rows, !pc::BiosBlinkEnabled());
        if (!why.empty()) {
            std::fprintf(stderr, "halvex-render: %s\n", why.c_str());
            pc::Halt(kExitError);
        }
        return;
    }
    std::string out = args.json ? JsonScreen(cells) : TextScreen(cells);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "halvex-render: cannot write the output: %s\n", std::strerror(errno));
        pc::Halt(kExitTextUnwritable);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ParseArgs(argc, argv);
    // A renderer makes no sound: a BEL in the file must not beep on the host,
    // and opening an audio device would only cost start-up time.
    setenv("HALVEX_SOUND", "none", 1);
    // Nor does it play a picture's music: with Num Lock off the display
    // sends the music without waiting for its notes.
    setenv("HALVEX_NUMLOCK", "off", 1);
    pc::host::Run(argc, argv, RenderProgram, pc::host::RunOptions{args.rows, /*headless=*/true});
}
