// The gallery walked as the door walks it: CATEGORY.DAT, each list file it
// names, each picture they name, found and read with the door's own calls
// (ListFileFound, the open FileExists makes, ParseListLine, the picture
// reader, the music cutting) so that what is reported is what the door
// would do.
//
// Files are opened read-only with file sharing unloaded and never locked,
// so a check takes no lock a door would meet (check_main sees to it); what
// another program holds is asked for without taking anything. The DOS layer
// opens without blocking and refuses anything but a plain file, so a FIFO or
// a device named in a list is reported, never waited on, and every file is
// read no further than the door reads it, with no more of a line held.
#include "tools/gallery_check.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ansi/tokenizer.h"
#include "common/string255.h"
#include "platform/pc.h"
#include "sharefile/dos_text.h"
#include "sharefile/sauce.h"
#include "tools/check_caller_view.h"
#include "tools/tool_text.h"
#include "tools/check_reach.h"
#include "viewer/display.h"
#include "viewer/menu.h"
#include "viewer/picture_lines.h"

namespace {

constexpr uint8_t kPlainReadMode = 0x00;  // the menu's open: read, compatibility
constexpr uint8_t kReadDenyNone = 0x40;
constexpr const char* kCategoryFile = "CATEGORY.DAT";

struct ListEntry {
    std::string name;
    std::size_t line = 0;  // in its list file, from 1
};

struct CheckState {
    std::FILE* out = nullptr;
    std::size_t problems = 0;
    std::size_t notes = 0;
    bool silent = false;  // the lines of a list read as one line are not reported one by one
    std::unordered_set<std::string> files_with_problems;
    std::unordered_set<std::string> lists_seen;
    std::unordered_set<std::string> pictures_seen;
};
CheckState check;

uint8_t piece[kDosTextPieceBytes];

// Two spellings of one DOS name give one key.
std::string NameKey(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c == '/') c = '\\';
    }
    return key;
}

void Report(std::string_view file, std::size_t line, const std::string& what) {
    if (check.silent) return;
    const std::string text = ReportLine(file, line, what);
    std::fwrite(text.data(), 1, text.size(), check.out);
    ++check.problems;
    check.files_with_problems.insert(NameKey(file));
}

// What the door already mends: said, and counted apart from the problems.
void Note(std::string_view file, std::size_t line, const std::string& what) {
    const std::string text = ReportLine(file, line, "note: " + what);
    std::fwrite(text.data(), 1, text.size(), check.out);
    ++check.notes;
}

void ReportFindings(std::string_view file, const std::vector<CallerFinding>& findings) {
    for (const CallerFinding& finding : findings) {
        if (finding.note)
            Note(file, finding.line, finding.what);
        else
            Report(file, finding.line, finding.what);
    }
}

void ReportIfAny(std::string_view file, std::size_t line, const std::string& what) {
    if (!what.empty()) Report(file, line, what);
}

// A name that a caller can reach through the list but should not: outside
// the gallery, or a special file of the system. True for a special file,
// which the check then does not read: reading some of them takes what they
// hold (/proc/kmsg gives each kernel message once).
bool ReportWhereTheNameLeads(std::string_view list, const ListEntry& entry) {
    const std::string outside = NameOutsideReport(entry.name), special = SpecialFileReport(entry.name);
    for (const std::string& what : {outside, special})
        if (!what.empty()) Report(list, entry.line, Shown(entry.name) + " " + what);
    return !special.empty();
}

// Why the door does not find a name that a list gives.
std::string WhyNotThere(const std::string& name) {
    pc::DosSearchRec found;
    constexpr uint8_t kAnyEntry = pc::kAttrDirectory | pc::kAttrHidden | pc::kAttrSystem;
    if (pc::DosFindFirst(name, kAnyEntry, found) == pc::dos::kOk && (found.attributes & pc::kAttrDirectory))
        return "is a directory";
    uint16_t handle = 0;
    uint16_t rc = pc::DosOpen(name, kReadDenyNone, handle);
    if (rc == pc::dos::kOk) {
        pc::DosClose(handle);
        return "is hidden from the directory search";
    }
    if (rc == pc::dos::kFileNotFound || rc == pc::dos::kPathNotFound) return "not found";
    return "cannot be read (not a plain file, or no permission)";
}

// The problems of one list line, by the menu's own reading of it; the
// entry, when the line gives one with a name.
void CheckListLine(std::string_view list, std::size_t number, const std::string& raw, std::size_t raw_chars,
                   std::size_t& visible, std::vector<ListEntry>& entries) {
    if (raw_chars > 255)
        Report(list, number, "line of " + std::to_string(raw_chars) + " characters: the door reads only its first 255");
    const String255 kept(raw);
    if (kept.empty()) return;
    if (++visible == kMaxMenuEntries + 1)
        Report(list, number, "more than 65,535 entries: the door lists only the first 65,535");
    if (visible > kMaxMenuEntries) return;
    const std::string_view text = kept.view();
    const std::size_t first = text.find(',');
    const ListLine parsed = ParseListLine(kept);
    if (first == std::string_view::npos) {
        Report(list, number, "no comma: the entry has no name and no description, and choosing it acts as Esc");
        return;
    }
    const std::size_t second = text.find(',', first + 1);
    int32_t level = 0;
    if (second == std::string_view::npos) {
        Report(list, number, "only one comma: the entry shows no description");
    } else {
        const std::string_view description = text.substr(first + 1, second - first - 1);
        const std::string_view level_text = text.substr(second + 1);
        if (description.size() > kMenuDescriptionChars)
            Report(list, number,
                   "description of " + std::to_string(description.size()) +
                       " characters: the menu shows only its first 50");
        if (const std::string comma =
                CommaInDescription(description.substr(0, kMenuDescriptionChars), level_text, parsed.Level);
            !comma.empty())
            Report(list, number, comma);
        else if (!ReadListLevel(level_text, level))
            Report(list, number,
                   "level '" + Shown(level_text) +
                       "' is not a number: the door reads it as 0, so every caller sees the entry");
        else if (level != parsed.Level)
            Report(list, number,
                   "level " + Shown(level_text) + " is beyond -32768..32767: the door reads it as " +
                       std::to_string(parsed.Level));
    }
    if (parsed.Name.empty()) {
        Report(list, number, "no name: choosing the entry acts as Esc");
        return;
    }
    entries.push_back({parsed.Name.str(), number});
}

// Reads a list file as the menu does (the plain open, the door's line
// rules); false when it cannot be opened.
bool ReadList(const std::string& list, std::vector<ListEntry>& entries) {
    uint16_t handle = 0;
    if (pc::DosOpen(list, kPlainReadMode, handle) != pc::dos::kOk) return false;
    ReportIfAny(list, 0, ListLockReport(handle));
    const std::size_t readable = std::min(DosFileSizeAtOpen(handle), kMaxListFileBytes);
    // The line ends first: a list saved with LF alone is one long line to
    // the door, and what is wrong with that line is only that, so its
    // reports would say nothing more. The look goes no further than the
    // door reads.
    LineEndsSeen ends;
    for (std::size_t looked = 0; !ends.cr && !ends.ended && looked < readable;) {
        uint16_t got = 0;
        if (pc::DosRead(handle, piece, kDosTextPieceBytes, got) != pc::dos::kOk || got == 0) break;
        ends.Look(piece, got);
        looked += got;
    }
    uint32_t start = 0;
    pc::DosSeek(handle, 0, 0, start);
    if (ends.LfAlone()) Report(list, 0, kListLfAlone);
    check.silent = ends.LfAlone();
    // Read as far as the menu reads it; of a line only what the menu keeps
    // is held, and its length counted, so that a list of one endless line
    // costs no more memory here than in the door.
    auto source = MakeDosTextPieces(piece, kDosTextPieceBytes, DosHandleRead{handle}, readable);
    std::string line;
    std::size_t line_chars = 0, number = 0, visible = 0;
    auto chars = [&](const uint8_t* run, std::size_t n) {
        if (line.size() < 255) line.append(reinterpret_cast<const char*>(run), std::min(n, 255 - line.size()));
        line_chars += n;
    };
    CutDosLines(source, chars, [&] {
        CheckListLine(list, ++number, line, line_chars, visible, entries);
        line.clear();
        line_chars = 0;
        return true;
    });
    check.silent = false;
    pc::DosClose(handle);
    return true;
}

// Whether the classic cut at 255 falls inside an escape sequence, whose
// unfinished parameters then swallow the ESC of the door's colour reset.
bool CutInsideSequence(std::string_view line) {
    ansi::CutOnlySink sink;
    ansi::Tokenizer cut(/*read_music=*/true);
    const std::string_view kept = line.substr(0, kClassicLineChars);
    cut.Feed(reinterpret_cast<const uint8_t*>(kept.data()), kept.size(), sink);
    return cut.InSequence();
}

// What the display does with one picture's lines under the rules in force.
void CheckPictureLines(std::string_view picture, const AnsiLines& store) {
    const bool classic = PictureRules == PictureLines::Classic;
    bool in_music = false;
    std::size_t music_start = 0;
    std::size_t cuts = 0, first_cut = 0, blanks = 0, first_blank = 0, pending_blanks = 0, pending_first = 0;
    bool cut_in_sequence = false;
    std::vector<std::size_t> later_cuts_in_sequence;  // every cut after the first that lands inside one
    for (std::size_t i = 0; i < store.Count(); ++i) {
        const std::string_view line = store.Line(i);
        const bool hidden = store.lines[i].hidden;
        const std::string_view kept = classic ? line.substr(0, kClassicLineChars) : line;
        const bool was_in_music = in_music;
        const AnsiLineCut cut = CutAnsiLine(kept, in_music);
        if (!was_in_music && cut.kind == AnsiLineCut::Kind::Music) music_start = i + 1;
        if (classic && !hidden && line.size() > kClassicLineChars) {
            if (cuts++ == 0) {
                first_cut = i + 1;
                cut_in_sequence = CutInsideSequence(line);
            } else if (CutInsideSequence(line)) {
                later_cuts_in_sequence.push_back(i + 1);
            }
        }
        if (!classic || hidden) continue;
        // A blank line matters only when something shown comes after it.
        if (cut.kind == AnsiLineCut::Kind::Blank) {
            if (pending_blanks++ == 0) pending_first = i + 1;
        } else if (pending_blanks > 0) {
            if (blanks == 0) first_blank = pending_first;
            blanks += pending_blanks;
            pending_blanks = 0;
        }
    }
    if (cuts > 0)
        Report(
            picture, first_cut,
            Count(cuts, "line", "lines") + " over 255 characters, the first here: the door cuts each at 255" +
                (cut_in_sequence ? ", here inside an escape sequence, so the door's colour reset shows as text" : ""));
    for (std::size_t line : later_cuts_in_sequence)
        Report(picture, line,
               "cut at 255 here too inside an escape sequence, so the door's colour reset shows as text");
    if (blanks > 0)
        Report(picture, first_blank,
               Count(blanks, "blank line", "blank lines") +
                   ", the first here: the door does not show them, so the lines after them move up");
    if (in_music) Report(picture, music_start, "music begun here never ends: the door shows no later line as text");
    if (store.Full())
        Report(picture, 0, "longer than the door reads (16 MiB of text or 1,048,576 lines): the rest is not shown");
}

void CheckPicture(std::string_view list, const ListEntry& entry) {
    // The door tests a picture with FileExists (an open for reading, deny
    // none, and a close) and then opens it the same way to read it; here the
    // one open serves both, since the second open can only fail where the
    // first did. A large gallery is then opened once a picture, not twice.
    uint16_t handle = 0;
    if (pc::DosOpen(entry.name, kReadDenyNone, handle) != pc::dos::kOk) {
        Report(list, entry.line,
               Shown(entry.name) + " " + WhyNotThere(entry.name) + ": the door shows \"FILE ERROR!\"");
        return;
    }
    if (!check.pictures_seen.insert(NameKey(entry.name)).second) {
        pc::DosClose(handle);
        return;
    }
    if (ReportWhereTheNameLeads(list, entry)) {
        pc::DosClose(handle);
        return;
    }
    ReportIfAny(entry.name, 0, PictureLockReport(handle));
    // The lines are read whole, so that a line the classic rules cut is
    // still seen at its full length; the classic cut is made when they are
    // looked at.
    const std::optional<SauceRecord> sauce = ReadSauceRecord(handle);
    AnsiLines store;
    LineEndsSeen ends;
    ReadAnsiPicture(
        store, PictureLines::Whole, piece, kDosTextPieceBytes,
        [&](uint8_t* buffer, std::size_t capacity) -> std::size_t {
            uint16_t got = 0;
            if (pc::DosRead(handle, buffer, static_cast<uint16_t>(capacity), got) != pc::dos::kOk) return 0;
            ends.Look(buffer, got);
            return got;
        },
        DosFileSizeAtOpen(handle));
    pc::DosClose(handle);
    if (ends.LfAlone())
        Report(
            entry.name, 0,
            "no CR at all, only LF: the door reads the whole file as one line, each LF a step down without a return");
    if (PictureRules == PictureLines::Whole) {
        if (sauce) ReportFindings(entry.name, SauceFindings(*sauce));
        ReportFindings(entry.name, SequenceFindings(store));
        ReportFindings(entry.name, TrailingBlankFindings(store));
    }
    CheckPictureLines(entry.name, store);
}

void CheckCategory(const ListEntry& category) {
    const std::string& list = category.name;
    if (!ListFileFound(String255(list))) {
        Report(kCategoryFile, category.line,
               Shown(list) + " " + WhyNotThere(list) + ": the door shows \"No files to view\"");
        return;
    }
    if (!check.lists_seen.insert(NameKey(list)).second) return;
    if (ReportWhereTheNameLeads(kCategoryFile, category)) return;
    std::vector<ListEntry> entries;
    if (!ReadList(list, entries)) {
        Report(kCategoryFile, category.line, Shown(list) + " cannot be opened: the door shows \"No files to view\"");
        return;
    }
    if (entries.empty())
        Report(kCategoryFile, category.line,
               Shown(list) + " lists nothing to choose: the door shows \"No files to view\"");
    for (const ListEntry& entry : entries) CheckPicture(list, entry);
}

}  // namespace

int CheckGallery(const std::string& dir, std::FILE* out, std::FILE* err) {
    check = CheckState{};
    check.out = out;
    SetGalleryRoot();
    const std::string setting_warning = ReadPictureSetting();
    if (!ListFileFound(kCategoryFile)) {
        std::fprintf(err, "halvex-check: no CATEGORY.DAT in %s\n", dir.c_str());
        return kCheckNoGallery;
    }
    if (!setting_warning.empty()) {
        const std::string setting = pc::DosGetEnv("HALVEX_PICTURES");
        Report("HALVEX_PICTURES", 0,
               "'" + setting + "' is neither classic nor whole: the door reads pictures the classic way");
    }
    std::vector<ListEntry> categories;
    if (!ReadList(kCategoryFile, categories))
        Report(kCategoryFile, 0, "cannot be opened: the door shows \"No files to view\" and ends");
    else if (categories.empty())
        Report(kCategoryFile, 0, "lists nothing to choose: the door shows \"No files to view\" and ends");
    for (const ListEntry& category : categories) CheckCategory(category);
    for (const DropPortReport& drop : DropPortReports()) Report(drop.file, drop.line, drop.what);

    std::string summary = "halvex-check: ";
    summary += check.problems == 0 ? std::string("no problems")
                                   : Count(check.problems, "problem", "problems") + " in " +
                                         Count(check.files_with_problems.size(), "file", "files");
    if (check.notes > 0) summary += ", " + Count(check.notes, "note", "notes");
    summary += " (" + Count(check.lists_seen.size(), "list file", "list files") + " and " +
               Count(check.pictures_seen.size(), "picture", "pictures") +
               " read, HALVEX_PICTURES=" + (PictureRules == PictureLines::Whole ? "whole" : "classic") + ")\n";
    std::fwrite(summary.data(), 1, summary.size(), out);
    return check.problems == 0 ? kCheckClean : kCheckProblems;
}
