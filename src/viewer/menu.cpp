// The selection menu: reads a list file, keeps the entries the caller may
// see, shows their descriptions eleven to a page in a frame, moves a pair of
// arrows with "2" and "8", and returns the name behind the chosen entry.
#include "sharefile/dos_text.h"
#include "viewer/menu.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "viewer/header_and_frames.h"

namespace {

constexpr uint8_t kKeyNone = 255;
constexpr uint8_t kKeyEnter = 0x0D;
constexpr uint8_t kKeyEsc = 0x1B;
constexpr uint8_t kKeyDown = '2';
constexpr uint8_t kKeyUp = '8';
constexpr int16_t kFirstRow = 10;
constexpr int16_t kLastRow = 20;
constexpr int16_t kMarkerColumn = 67;

// The entries the caller may see, in file order: their names and
// descriptions end to end in blocks of text that never move once written,
// and a small record per entry. A list of tens of thousands of entries then
// costs little more than its text, with no copying as it grows; the
// neighbours of an entry are the records beside it, so moving, paging and
// drawing a page never walk the list from its start.
class MenuEntries {
public:
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    void Add(std::string_view name, std::string_view description) {
        const std::size_t bytes = name.size() + description.size();
        if (blocks_.empty() || used_ + bytes >= kBlockBytes) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        std::copy(name.begin(), name.end(), at);
        std::copy(description.begin(), description.end(), at + name.size());
        entries_.push_back(Entry{static_cast<uint16_t>(blocks_.size() - 1), static_cast<uint16_t>(used_),
                                 static_cast<uint8_t>(name.size()), static_cast<uint8_t>(description.size())});
        used_ += bytes;
    }
    String255 Name(std::size_t i) const { return String255(std::string_view(Text(i), entries_[i].name_chars)); }
    String255 Description(std::size_t i) const {
        return String255(std::string_view(Text(i) + entries_[i].name_chars, entries_[i].description_chars));
    }

private:
    // Holds the longest entry (a name of 255 and a description of 50) many
    // times over; the most entries a menu keeps fill fewer blocks than a
    // 16-bit number counts.
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    static_assert(kMaxMenuEntries * (255 + kMenuDescriptionChars) / (kBlockBytes - 255 - kMenuDescriptionChars) <
                  65535);
    struct Entry {
        uint16_t block = 0;
        uint16_t at = 0;  // where in its block the name starts
        uint8_t name_chars = 0;
        uint8_t description_chars = 0;
    };
    const char* Text(std::size_t i) const { return blocks_[entries_[i].block].get() + entries_[i].at; }

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
    std::vector<Entry> entries_;
};

void DrawMenuFrame(const String255& title) {
    DoorSetColor(10, 0);
    CenterText(8, title);
    DrawBox(FrameSets[2], 15, 9, 66, 21, 1, 0);
    DoorSetColor(13, 0);
    CenterText(22, "<2>-Down  <8>-Up  <ENTER>-Select  <ESC>-Exit");
}

void DrawSelectionArrows(int16_t row) {
    DoorGotoXY(12, row);
    DoorWrite("\xC4\xC4>");
    DoorGotoXY(67, row);
    DoorWrite("<\xC4\xC4");
}

void EraseSelectionArrows(int16_t row) {
    DoorGotoXY(12, row);
    DoorWrite("   ");
    DoorGotoXY(67, row);
    DoorWrite("   ");
}

void ShowMarker(int16_t row, char arrow) {
    DoorGotoXY(kMarkerColumn, row);
    DoorSetColor(0, 7);
    DoorWrite(String255(std::string_view(&arrow, 1)));
    DoorSetColor(15, 0);
}

void HideMarker(int16_t row) {
    DoorGotoXY(kMarkerColumn, row);
    DoorSetColor(0, 0);
    DoorWrite(" ");
    DoorSetColor(15, 0);
}

void ShowUpMarker() { ShowMarker(9, '\x18'); }
void HideUpMarker() { HideMarker(9); }
void ShowDownMarker() { ShowMarker(21, '\x19'); }
void HideDownMarker() { HideMarker(21); }

void ClearArea(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    int width = x2 - x1 + 1;
    if (width > 77) width = 77;
    String255 blanks;
    for (int i = 0; i < width; ++i) blanks += ' ';
    for (int16_t row = y1; row <= y2; ++row) {
        DoorGotoXY(x1, row);
        DoorWrite(blanks);
    }
}

void UpdateMarkers(int page, int page_count) {
    if (page > 1)
        ShowUpMarker();
    else
        HideUpMarker();
    if (page < page_count)
        ShowDownMarker();
    else
        HideDownMarker();
}

// The descriptions of one page, from entry first, on rows 10 onwards.
void ListPage(const MenuEntries& entries, std::size_t first) {
    std::size_t rows = entries.size() - first;
    if (rows > static_cast<std::size_t>(kMenuRowsPerPage)) rows = kMenuRowsPerPage;
    for (std::size_t i = 0; i < rows; ++i)
        CenterText(static_cast<int16_t>(kFirstRow + i), entries.Description(first + i));
}

// Where a menu stands: the page shown, the selected entry and its row.
struct MenuPlace {
    int page = 1;
    int16_t sel_row = kFirstRow;
    std::size_t current = 0;
};

// The entry a caller's PgUp, PgDn, Home or End selects: a page's worth of
// entries up or down (as far as the list goes), the first or the last.
std::size_t MoveTarget(CallerMove move, std::size_t current, std::size_t count) {
    switch (move) {
    case CallerMove::kPageUp: return current >= kMenuRowsPerPage ? current - kMenuRowsPerPage : 0;
    case CallerMove::kPageDown: return std::min(current + kMenuRowsPerPage, count - 1);
    case CallerMove::kHome: return 0;
    case CallerMove::kEnd: return count - 1;
    case CallerMove::kNone: break;
    }
    return current;
}

// Selects entry `target`: on the page shown only the arrows move; another
// page is drawn as paging down draws one (the area cleared, the markers, the
// arrows, then the descriptions). Pages always start at a multiple of 11.
void JumpTo(const MenuEntries& entries, int page_count, MenuPlace& at, std::size_t target) {
    if (target == at.current) return;
    const int page = static_cast<int>(target / kMenuRowsPerPage) + 1;
    const auto row = static_cast<int16_t>(kFirstRow + static_cast<int16_t>(target % kMenuRowsPerPage));
    const bool new_page = page != at.page;
    if (new_page) {
        ClearArea(16, kFirstRow, 65, kLastRow);
        at.page = page;
        UpdateMarkers(page, page_count);
    }
    EraseSelectionArrows(at.sel_row);
    at.sel_row = row;
    at.current = target;
    DrawSelectionArrows(row);
    if (new_page) ListPage(entries, target - target % kMenuRowsPerPage);
}

void NoFilesToView() {
    DoorSetColor(15, 4);
    CenterText(10, "                 No files to view                 ");
    DoorSetColor(2, 0);
    CenterText(18, "Press <any key> to return to");
    DoorSetColor(11, 0);
    CenterText(19, DoorSession.BbsName);
    DoorSetColor(0, 0);
    for (;;) {
        const DoorKey key = DoorReadMenuKey();  // the caller's PgDn and the like are keys too
        if (key.key != kKeyNone || key.move != CallerMove::kNone || DoorSession.MinutesLeft == 1) break;
    }
    DoorSetColor(7, 0);
}

// Reads the list file with the plain open (no sharing mode, no lock, no
// retry). A file that the directory lists but that cannot be opened (held
// exclusively by another program, no read permission) gives false, and the
// caller gets the "No files to view" screen as for a missing list. A read
// error ends the reading: the entries read so far are listed.
bool ReadListFile(const String255& file_name, MenuEntries& entries) {
    uint16_t handle = 0;
    if (pc::DosOpen(file_name.str(), 0x00, handle) != pc::dos::kOk) return false;
    static uint8_t buffer[kDosTextPieceBytes];
    const std::size_t limit_bytes = std::min(DosFileSizeAtOpen(handle), kMaxListFileBytes);
    ReadDosLines(
        handle, buffer, kDosTextPieceBytes,
        [&](const String255& line) {
            if (line.empty()) return true;
            const ListFields fields = SplitListLine(line.view());
            if (DoorSession.SecurityLevel < fields.level) return true;
            entries.Add(fields.name, fields.description);
            return entries.size() < kMaxMenuEntries;
        },
        limit_bytes);
    pc::DosClose(handle);
    return true;
}

}  // namespace

bool ReadListLevel(std::string_view text, int32_t& level) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size()) return false;
    // Saturates far beyond the 16-bit range, so any run of digits is safe.
    constexpr int32_t kCeiling = 1'000'000;
    int32_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) return false;
        value = value * base + digit;
        if (value > kCeiling) value = kCeiling;
    }
    level = negative ? -value : value;
    return true;
}

int16_t ParseListLevel(std::string_view text) {
    int32_t value = 0;
    if (!ReadListLevel(text, value)) return 0;
    if (value > INT16_MAX) return INT16_MAX;
    if (value < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(value);
}

ListFields SplitListLine(std::string_view text) {
    // Empty fields are empty views of the line itself, never of nothing.
    ListFields result{text.substr(0, 0), text.substr(0, 0), 0};
    std::size_t first = text.find(',');
    if (first == std::string_view::npos) {
        result.level = ParseListLevel(text);
        return result;
    }
    result.name = text.substr(0, first);
    std::string_view rest = text.substr(first + 1);
    std::size_t second = rest.find(',');
    if (second == std::string_view::npos) {
        result.level = ParseListLevel(rest);
        return result;
    }
    result.description = rest.substr(0, std::min(second, kMenuDescriptionChars));
    result.level = ParseListLevel(rest.substr(second + 1));
    return result;
}

ListLine ParseListLine(const String255& line) {
    const ListFields fields = SplitListLine(line.view());
    return ListLine{String255(fields.name), String255(fields.description), fields.level};
}

bool ListFileFound(const String255& name) {
    pc::DosSearchRec found;
    return pc::DosFindFirst(name.str(), 0, found) == pc::dos::kOk;
}

String255 SelectFromList(const String255& file_name, const String255& title) {
    String255 result;
    DrawMenuFrame(title);
    MenuEntries entries;
    if (!ListFileFound(file_name) || !ReadListFile(file_name, entries) || entries.empty()) {
        NoFilesToView();
        return result;
    }
    const std::size_t count = entries.size();
    const int page_count = static_cast<int>((count + kMenuRowsPerPage - 1) / kMenuRowsPerPage);
    MenuPlace at;
    DoorSetColor(15, 0);
    ListPage(entries, 0);
    if (page_count > 1) ShowDownMarker();
    DrawSelectionArrows(at.sel_row);

    uint8_t key = kKeyNone;
    for (;;) {
        const DoorKey read = DoorReadMenuKey();
        key = read.key;
        if (read.move != CallerMove::kNone) {
            JumpTo(entries, page_count, at, MoveTarget(read.move, at.current, count));
        } else if (key == kKeyNone) {
            continue;
        } else if (key == kKeyDown && at.current + 1 < count) {
            if (at.sel_row < kLastRow) {
                EraseSelectionArrows(at.sel_row);
                ++at.sel_row;
                ++at.current;
                DrawSelectionArrows(at.sel_row);
            } else if (at.page + 1 <= page_count) {
                ClearArea(16, kFirstRow, 65, kLastRow);
                ++at.page;
                UpdateMarkers(at.page, page_count);
                EraseSelectionArrows(kLastRow);
                at.sel_row = kFirstRow;
                ++at.current;
                DrawSelectionArrows(at.sel_row);
                ListPage(entries, at.current);
            }
        } else if (key == kKeyUp && at.current > 0) {
            if (at.sel_row > kFirstRow) {
                EraseSelectionArrows(at.sel_row);
                --at.sel_row;
                --at.current;
                DrawSelectionArrows(at.sel_row);
            } else {
                EraseSelectionArrows(kFirstRow);
                ClearArea(16, kFirstRow, 65, kLastRow);
                std::size_t remembered = at.current - 1;
                std::size_t first = at.current - kMenuRowsPerPage;
                at.sel_row = kLastRow;
                --at.page;
                ListPage(entries, first);
                DrawSelectionArrows(kLastRow);
                at.current = remembered;
                UpdateMarkers(at.page, page_count);
            }
        }
        if (key == kKeyEnter || key == kKeyEsc || DoorSession.MinutesLeft == 1) break;
    }
    if (key == kKeyEnter) result = entries.Name(at.current);
    return result;
}
