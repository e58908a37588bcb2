#include "tools/check_caller_view.h"

#include <algorithm>
#include <cstring>

#include "ansi/tokenizer.h"
#include "tools/tool_text.h"
#include "viewer/display.h"

namespace {

// The door's window: rows 1-23, the status area below.
constexpr std::size_t kWindowRows = 23;
constexpr uint16_t kScreenColumns = 80;

// A sequence's parameters as numbers, split at ";" and at ":" (the
// colon form of the colour sequences); an empty one is 0, a byte that is
// no digit is skipped.
std::vector<unsigned long> Numbers(std::string_view params) {
    std::vector<unsigned long> numbers(1, 0);
    for (char c : params) {
        if (c == ';' || c == ':')
            numbers.push_back(0);
        else if (c >= '0' && c <= '9' && numbers.back() < 1'000'000)
            numbers.back() = numbers.back() * 10 + static_cast<unsigned long>(c - '0');
    }
    return numbers;
}

// How often a kind of finding occurs in a picture, and where first.
struct Seen {
    std::size_t count = 0;
    std::size_t first_line = 0;
    unsigned long most = 0;  // the furthest row or column reached
    void At(std::size_t line, unsigned long value = 0) {
        if (count++ == 0) first_line = line;
        most = std::max(most, value);
    }
};

// A sink of the tokenizer over a picture's lines: DEL bytes in text, and
// the CSI sequences without a private marker that move the cursor or set
// 24-bit colours.
struct CallerViewSink : ansi::SinkDefaults {
    std::size_t line = 0;
    Seen del, true_colour, below, right;
    std::string params;

    const uint8_t* Text(const uint8_t* p, const uint8_t* end) {
        const uint8_t* stop = ansi::UpToEsc(p, end);
        const void* rubout = std::memchr(p, 0x7F, static_cast<std::size_t>(stop - p));
        return rubout ? static_cast<const uint8_t*>(rubout) : stop;
    }
    void Control(uint8_t b) {
        if (b == 0x7F) del.At(line);
    }
    void CsiOpen() { params.clear(); }
    void CsiParameters(const uint8_t* p, std::size_t n) { params.append(reinterpret_cast<const char*>(p), n); }
    void CsiFinal(uint8_t final_byte, const ansi::Csi& csi) {
        if (csi.marker != 0) return;
        const std::vector<unsigned long> n = Numbers(params);
        if (final_byte == 'm') {
            for (std::size_t k = 0; k + 1 < n.size(); ++k)
                if ((n[k] == 38 || n[k] == 48) && n[k + 1] == 2) {
                    true_colour.At(line);
                    return;
                }
        } else if (final_byte == 'H' || final_byte == 'f') {
            if (n[0] > kWindowRows) below.At(line, n[0]);
            if (n.size() > 1 && n[1] > kScreenColumns) right.At(line, n[1]);
        }
    }
};

}  // namespace

void LineEndsSeen::Look(const uint8_t* bytes, std::size_t count) {
    if (ended) return;
    const void* eof = std::memchr(bytes, 0x1A, count);
    const std::size_t text = eof ? static_cast<std::size_t>(static_cast<const uint8_t*>(eof) - bytes) : count;
    cr = cr || std::memchr(bytes, '\r', text);
    lf = lf || std::memchr(bytes, '\n', text);
    ended = eof != nullptr;
}

std::string CommaInDescription(std::string_view description, std::string_view level_text, int16_t level) {
    if (level_text.find(',') == std::string_view::npos) return {};
    return "a comma in the description: the menu shows '" + std::string(description) + "' and reads '" +
           std::string(level_text) + "' as the level, so it is " + std::to_string(level) +
           (level == 0 ? " and every caller sees the entry" : "");
}

std::vector<CallerFinding> SauceFindings(const SauceRecord& sauce) {
    std::vector<CallerFinding> findings;
    if (sauce.Columns() > kScreenColumns)
        findings.push_back({0, "drawn for " + std::to_string(sauce.Columns()) +
                                   " columns (its SAUCE record): the caller's screen is 80 wide, so every row past "
                                   "column 80 wraps onto the next"});
    if (sauce.AsksForOtherFont())
        findings.push_back({0, "its SAUCE record asks for the font '" + sauce.font +
                                   "': the caller sees it in the IBM VGA font, and its glyphs may differ"});
    if (sauce.AsksForIceColours())
        findings.push_back({0,
                            "its SAUCE record asks for iCE colours: shown as bright backgrounds (a terminal that "
                            "does not know ESC[?33h blinks them instead)",
                            true});
    return findings;
}

std::vector<CallerFinding> SequenceFindings(const AnsiLines& store) {
    CallerViewSink sink;
    ansi::Tokenizer tokenizer(/*read_music=*/true);
    bool in_music = false;
    for (std::size_t i = 0; i < store.Count(); ++i) {
        if (store.lines[i].hidden) continue;
        const std::string_view line = store.Line(i);
        // Music is sent in its own wrapping and never drawn.
        if (CutAnsiLine(line, in_music).kind == AnsiLineCut::Kind::Music) continue;
        // Each line is read on its own, as the door's display sends it.
        tokenizer.Reset();
        sink.line = i + 1;
        tokenizer.Feed(reinterpret_cast<const uint8_t*>(line.data()), line.size(), sink);
    }
    const Seen& del = sink.del;
    const Seen& true_colour = sink.true_colour;
    const Seen& below = sink.below;
    const Seen& right = sink.right;
    std::vector<CallerFinding> findings;
    if (right.count > 0)
        findings.push_back({right.first_line, Count(right.count, "cursor position", "cursor positions") +
                                                  " right of column 80 (up to column " + std::to_string(right.most) +
                                                  "), the first here: the picture is wider than the caller's 80 "
                                                  "columns, and its terminal stops at column 80"});
    if (below.count > 0)
        findings.push_back({below.first_line, Count(below.count, "cursor position", "cursor positions") +
                                                  " below the window's last row, 23 (down to row " +
                                                  std::to_string(below.most) +
                                                  "), the first here: the door's screen stays where it was, the "
                                                  "caller's terminal goes to its own last row"});
    if (true_colour.count > 0)
        findings.push_back({true_colour.first_line,
                            Count(true_colour.count, "24-bit colour sequence", "24-bit colour sequences") +
                                ", the first here: not drawn on the door's screen, and only terminals that know "
                                "them draw them"});
    if (del.count > 0)
        findings.push_back({del.first_line, Count(del.count, "DEL byte", "DEL bytes") +
                                                ", the first here: drawn as a backspace, which rubs out the cell "
                                                "before it"});
    return findings;
}

std::vector<CallerFinding> TrailingBlankFindings(const AnsiLines& store) {
    // The rows the picture writes (text and blank lines; music and "@" lines
    // write none), and where its trailing blank lines start.
    bool in_music = false;
    std::size_t rows = 0, art_rows = 0, first_trailing = 0;
    for (std::size_t i = 0; i < store.Count(); ++i) {
        if (store.lines[i].hidden) continue;
        const AnsiLineCut cut = CutAnsiLine(store.Line(i), in_music);
        if (cut.kind == AnsiLineCut::Kind::Music) continue;
        ++rows;
        if (cut.kind == AnsiLineCut::Kind::Blank) {
            if (first_trailing == 0) first_trailing = i + 1;
        } else {
            art_rows = rows;
            first_trailing = 0;
        }
    }
    const std::size_t trailing = rows - art_rows;
    if (trailing == 0 || art_rows == 0) return {};
    // Each line ends with CR LF, so the cursor rests one row below the
    // last: the window has scrolled once the rows written reach its last
    // row, and the final window shows the rows after those scrolled away.
    auto scrolled = [](std::size_t written) { return written + 1 > kWindowRows ? written + 1 - kWindowRows : 0; };
    const std::size_t shown_without = art_rows - scrolled(art_rows);
    const std::size_t shown_with = art_rows > scrolled(rows) ? art_rows - scrolled(rows) : 0;
    const std::size_t lost = shown_without - shown_with;
    if (lost == 0) return {};
    return {{first_trailing,
             Count(trailing, "blank line", "blank lines") + " at the end, the first here: shown, they would scroll " +
                 (shown_with == 0 ? std::string("all of the art") : Count(lost, "row", "rows") + " of the art") +
                 " off the window; the door does not show them",
             true}};
}
