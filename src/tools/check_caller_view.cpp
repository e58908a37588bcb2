#include "tools/check_caller_view.h"

#include <algorithm>
#include <cstring>

#include "viewer/display.h"

namespace {

// The door's window: rows 1-23, the status area below.
constexpr std::size_t kWindowRows = 23;
constexpr uint16_t kScreenColumns = 80;

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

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
