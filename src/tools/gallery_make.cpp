// The gallery's lists made from what the scan found and what the lists
// already hold. Names in the lists are resolved by the door's own DOS layer
// (DosTrueName, FileExists, ListFileFound), so a picture counts as listed
// exactly when a line names it as the door would open it: any case, "\" or
// "/", "." and "..", a drive letter. The lists themselves are read through
// the door's reader; new and changed files are written with host calls,
// and only inside the gallery.
#include "tools/gallery_make.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/string255.h"
#include "platform/pc.h"
#include "sharefile/fileexists.h"
#include "tools/gallery_lists.h"
#include "tools/gallery_scan.h"
#include "tools/gallery_unpack.h"
#include "tools/tool_text.h"
#include "viewer/menu.h"

namespace {

constexpr const char* kCategoryFile = "CATEGORY.DAT";
constexpr const char* kFolderList = "GALLERY.LST";
constexpr uint8_t kPlainReadMode = 0x00;  // the menu's open
// A list this large is not a list the door can use; it is read no further
// and never written.
constexpr std::size_t kMaxListBytes = 64u * 1024 * 1024;

struct ListState {
    std::string name;  // as CATEGORY.DAT names it (or as the gallery would)
    std::string full;  // its fully qualified DOS name
    std::string host;  // its path from the gallery; empty when it lies outside it
    bool exists = false;
    bool too_large = false;
    bool named = false;  // a line of CATEGORY.DAT names it
    ListFileLines file;
    std::vector<bool> dropped;
    std::vector<std::string> added;

    bool Writable() const { return !host.empty() && !too_large; }
    bool Changes() const {
        return Writable() &&
               (!added.empty() || std::count(dropped.begin(), dropped.end(), true) > 0 || (exists && file.lf_alone));
    }
};

struct Make {
    GalleryOptions options;
    std::string level_text;
    std::string dir_full;  // the gallery's fully qualified DOS name, ending in "\"
    std::FILE* out = nullptr;
    GalleryScan scan;
    std::vector<ListState> lists;  // CATEGORY.DAT first
    std::unordered_map<std::string, std::size_t> list_by_full;
    // Every picture by its fully qualified name: its folder and place.
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> picture_by_full;
    std::vector<std::vector<bool>> listed;  // per folder, per picture
    std::size_t reports = 0;
};
Make make;

void Report(std::string_view file, std::size_t line, const std::string& what) {
    const std::string text = ReportLine(file, line, what);
    std::fwrite(text.data(), 1, text.size(), make.out);
    ++make.reports;
}

// The fully qualified name the door resolves a list's name to; empty when a
// directory on its way is missing.
std::string FullName(std::string_view name) {
    std::string full;
    if (pc::DosTrueName(std::string(name), full) != pc::dos::kOk) return {};
    return full;
}

// A fully qualified name inside the gallery as a host path from it.
std::string HostPathOf(const std::string& full) {
    if (full.size() <= make.dir_full.size() || full.compare(0, make.dir_full.size(), make.dir_full) != 0) return {};
    std::string host = full.substr(make.dir_full.size());
    std::replace(host.begin(), host.end(), '\\', '/');
    return host;
}

std::string ReadWholeList(const std::string& name, bool& too_large) {
    std::string bytes;
    uint16_t handle = 0;
    if (pc::DosOpen(name, kPlainReadMode, handle) != pc::dos::kOk) return bytes;
    static char piece[32768];
    for (;;) {
        uint16_t got = 0;
        if (pc::DosRead(handle, piece, sizeof piece, got) != pc::dos::kOk || got == 0) break;
        if (bytes.size() + got > kMaxListBytes) {
            too_large = true;
            break;
        }
        bytes.append(piece, got);
    }
    pc::DosClose(handle);
    return bytes;
}

// The list of that name, read once however often it is named.
std::size_t ListOf(const std::string& name, const std::string& full, bool exists) {
    if (auto found = make.list_by_full.find(full); found != make.list_by_full.end()) return found->second;
    ListState list;
    list.name = name;
    list.full = full;
    list.host = HostPathOf(full);
    list.exists = exists;
    if (exists) list.file = CutListFile(ReadWholeList(name, list.too_large));
    list.dropped.assign(list.file.lines.size(), false);
    if (list.too_large) Report(name, 0, "larger than 64 MiB: read no further and left as it is");
    if (exists && list.file.lf_alone) {
        const char* mend = list.Writable() ? (make.options.write ? "saved" : "--write saves it") : "save it";
        Report(name, 0,
               std::string("lines end in LF alone: read by the door as one line: ") + mend + " with CR LF line ends");
    }
    make.lists.push_back(std::move(list));
    make.list_by_full[full] = make.lists.size() - 1;
    return make.lists.size() - 1;
}

// The name a list line gives, as the door reads the line (its first 255
// characters, split at the commas); empty when it names nothing.
std::string_view LineName(const ListFileLines& file, std::size_t i) {
    const String255 kept(file.Text(i));
    if (kept.empty()) return {};
    return file.Text(i).substr(0, SplitListLine(kept.view()).name.size());
}

void Vanished(ListState& list, std::size_t i, std::string_view name, const char* door_shows) {
    std::string what = Shown(name) + " not found: the door shows \"" + door_shows + "\"";
    if (!make.options.prune)
        what += "; --prune drops the line";
    else if (list.Writable())
        list.dropped[i] = true;
    else
        what += "; the list lies outside the gallery and is left as it is";
    Report(list.name, i + 1, what);
}

// Marks the pictures a list names as listed, and reports its lines that
// name nothing there.
void ReadPictureLines(std::size_t index) {
    for (std::size_t i = 0; i < make.lists[index].file.lines.size(); ++i) {
        const std::string_view name = LineName(make.lists[index].file, i);
        if (name.empty()) continue;
        const std::string full = FullName(name);
        if (auto found = make.picture_by_full.find(full); !full.empty() && found != make.picture_by_full.end()) {
            make.listed[found->second.first][found->second.second] = true;
            continue;
        }
        if (!FileExists(String255(name))) Vanished(make.lists[index], i, name, "FILE ERROR!");
    }
}

std::string ListLineFor(const std::string& name, const std::string& description) {
    // A description is cut further when the line would pass 255 characters.
    const std::size_t room = 255 - name.size() - 2 - make.level_text.size();
    return name + "," + description.substr(0, std::min(description.size(), room)) + "," + make.level_text;
}

void PrintChanges(const ListState& list) {
    std::string text = Shown(list.name) + "\n";
    for (std::size_t i = 0; i < list.dropped.size(); ++i)
        if (list.dropped[i]) text += "- " + Shown(list.file.Text(i)) + "\n";
    for (const std::string& line : list.added) text += "+ " + Shown(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), make.out);
}

}  // namespace

int MakeGallery(const std::string& dir, const GalleryOptions& options, std::FILE* out, std::FILE* err) {
    make = Make{};
    make.options = options;
    make.out = out;
    make.level_text = std::to_string(options.level);
    if (pc::DosGetCurDir(0, make.dir_full) != pc::dos::kOk) {
        std::fprintf(err, "halvex-gallery: cannot read the gallery in %s\n", dir.c_str());
        return kGalleryError;
    }
    if (make.dir_full.back() != '\\') make.dir_full += '\\';

    std::vector<GalleryNote> unpack_notes;
    std::size_t unpacked = 0;
    if (options.unpack) UnpackPacks(".", options.write, unpack_notes, unpacked);
    for (const GalleryNote& note : unpack_notes) Report(note.file, 0, note.what);

    make.scan = ScanGallery(".", make.level_text);
    if (!make.scan.unreadable.empty()) {
        std::fflush(out);
        std::fprintf(err, "halvex-gallery: cannot read the gallery in %s: %s\n", dir.c_str(),
                     make.scan.unreadable.c_str());
        return kGalleryError;
    }
    for (const GalleryNote& note : make.scan.notes) Report(note.file, 0, note.what);
    for (std::size_t f = 0; f < make.scan.folders.size(); ++f) {
        const GalleryFolder& folder = make.scan.folders[f];
        make.listed.emplace_back(folder.pictures.size(), false);
        const std::string prefix = make.dir_full + (folder.dos.empty() ? "" : folder.dos + "\\");
        for (std::size_t p = 0; p < folder.pictures.size(); ++p)
            make.picture_by_full[prefix + folder.pictures[p].name] = {f, p};
    }

    // CATEGORY.DAT and the lists it names, as the door finds them.
    const std::string category_full = FullName(kCategoryFile);
    const std::size_t category = ListOf(kCategoryFile, category_full, ListFileFound(kCategoryFile));
    std::unordered_set<std::string> named;
    for (std::size_t i = 0; i < make.lists[category].file.lines.size(); ++i) {
        const std::string name(LineName(make.lists[category].file, i));
        if (name.empty()) continue;
        const std::string full = FullName(name);
        if (full.empty() || !ListFileFound(String255(name))) {
            Vanished(make.lists[category], i, name, "No files to view");
            continue;
        }
        if (!named.insert(full).second) continue;
        const std::size_t list = ListOf(name, full, true);
        make.lists[list].named = true;
        ReadPictureLines(list);
    }

    // Each folder's own list: what is not listed yet goes at its end, and
    // the list into CATEGORY.DAT when no line there names it.
    std::vector<std::string> new_categories;
    for (std::size_t f = 0; f < make.scan.folders.size(); ++f) {
        const GalleryFolder& folder = make.scan.folders[f];
        const std::string dos_name = folder.dos.empty() ? kFolderList : folder.dos + "\\" + kFolderList;
        const std::string full = FullName(dos_name);
        const bool seen = make.list_by_full.count(full) > 0;
        const std::size_t list = ListOf(dos_name, full, seen || ListFileFound(String255(dos_name)));
        if (!seen && make.lists[list].exists) ReadPictureLines(list);
        ListState& state = make.lists[list];
        for (std::size_t p = 0; p < folder.pictures.size(); ++p)
            if (!make.listed[f][p])
                state.added.push_back(
                    ListLineFor((folder.dos.empty() ? "" : folder.dos + "\\") + folder.pictures[p].name,
                                folder.pictures[p].description));
        if (state.named || !state.Writable()) continue;
        // A folder whose pictures are all listed elsewhere gets no
        // category of its own: it would show "No files to view".
        bool lists_something = !state.added.empty();
        for (std::size_t i = 0; i < state.file.lines.size() && !lists_something; ++i)
            lists_something = !state.dropped[i] && !LineName(state.file, i).empty();
        if (!lists_something) continue;
        // Named as the folder spells it, when it is there already.
        std::string spelled = dos_name;
        if (state.exists) {
            const std::size_t cut = full.rfind('\\');
            spelled = (folder.dos.empty() ? "" : folder.dos + "\\") + full.substr(cut + 1);
        }
        new_categories.push_back(ListLineFor(spelled, folder.description));
        state.named = true;
    }
    make.lists[category].added = new_categories;

    std::size_t files = 0, added = 0, dropped = 0;
    for (const ListState& list : make.lists) {
        if (!list.Changes()) continue;
        ++files;
        added += list.added.size();
        dropped += static_cast<std::size_t>(std::count(list.dropped.begin(), list.dropped.end(), true));
        PrintChanges(list);
    }
    if (options.write) {
        // The lists first, CATEGORY.DAT last: a door that reads the new
        // CATEGORY.DAT finds every list it names.
        for (std::size_t pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < make.lists.size(); ++i) {
                const ListState& list = make.lists[i];
                if ((i == category) != (pass == 1) || !list.Changes()) continue;
                const std::string why = ReplaceFile(list.host, JoinListFile(list.file, list.dropped, list.added));
                if (!why.empty()) {
                    std::fflush(out);
                    std::fprintf(err, "halvex-gallery: %s\n", why.c_str());
                    return kGalleryError;
                }
            }
        }
    }
    std::string summary = "halvex-gallery: ";
    if (files == 0 && (unpacked == 0 || options.write))
        summary += "nothing to change";
    else if (files == 0)
        summary += "no list to change yet";
    else
        summary += Count(added, "line", "lines") + (options.write ? " added" : " to add") + " and " +
                   std::to_string(dropped) + (options.write ? " dropped" : " to drop") + " in " +
                   Count(files, "file", "files");
    summary += " (" + Count(make.scan.pictures, "picture", "pictures") + " in " +
               Count(make.scan.folders.size(), "folder", "folders");
    if (options.unpack)
        summary += ", " + Count(unpacked, "pack", "packs") + (options.write ? " unpacked" : " to unpack");
    if (make.reports > 0) summary += ", " + Count(make.reports, "report", "reports");
    summary += ")\n";
    std::fwrite(summary.data(), 1, summary.size(), out);
    if (options.write || (files == 0 && unpacked == 0)) return kGalleryUnchanged;
    return kGalleryWouldChange;
}
