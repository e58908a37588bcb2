/*
 * Walks a folder tree and turns ZIP files into sibling folders named after them. FindPacks lists
 * one folder and hands its packs to UnpackPack, then goes down into the subfolders. UnpackPack has
 * MeasurePack total the headers first; UnpackInto then opens the pack afresh and takes each entry
 * through EntryNames, MakeFolders and WriteEntry. The helpers that return text give an empty
 * string for success and otherwise the reason, which UnpackPack turns into a note. One Finding
 * carries the write switch, the notes and the count through the whole walk.
 */
#include "tools/gallery_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

namespace {

constexpr std::size_t kZipEndingChars = 4;  // ".ZIP"

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameAnyCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

// The name must be longer than the ending, so the stem cut off later has at least one character:
// "A.zip" (5 > 4) passes, ".zip" does not.
bool IsPackName(std::string_view name) {
    return name.size() > kZipEndingChars && SameAnyCase(name.substr(name.size() - kZipEndingChars), ".ZIP");
}

std::string DosJoined(const std::string& dos, const std::string& name) {
    return dos.empty() ? name : dos + "\\" + name;
}

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

ArchivePtr OpenPack(const std::string& path) {
    ArchivePtr pack(archive_read_new(), &archive_read_free);
    archive_read_support_format_zip(pack.get());
    // On failure the handle is freed on return and its error text goes with it, so callers see
    // only a null pointer.
    if (archive_read_open_filename(pack.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return ArchivePtr(nullptr, &archive_read_free);
    return pack;
}

std::string ArchiveError(archive* pack) {
    const char* why = archive_error_string(pack);
    return why ? why : "not a readable ZIP file";
}

// The entry's names from the folder it unpacks into ("." and empty parts
// left out), or why it is refused.
std::string EntryNames(archive_entry* entry, std::vector<std::string>& names) {
    // "a/./b//c.ans" gives a, b, c.ans, and "./" gives no names at all. After a refusal `names`
    // may hold the parts read so far and must not be used.
    const char* path = archive_entry_pathname(entry);
    if (!path) return "a name that cannot be read";
    const std::string_view text(path);
    if (!text.empty() && (text[0] == '/' || text[0] == '\\')) return "an absolute path";
    if (text.size() >= 2 && text[1] == ':') return "an absolute path (a drive letter)";
    std::string part;
    auto flush = [&]() -> bool {
        if (part == "..") return false;
        if (!part.empty() && part != ".") names.push_back(part);
        part.clear();
        return true;
    };
    for (char c : text) {
        // A backslash separates as well, so "..\x" is caught as a '..' part instead of passing as
        // one odd file name.
        if (c == '/' || c == '\\') {
            if (!flush()) return "a '..' part";
        } else {
            part.push_back(c);
        }
    }
    // The last part has no separator after it: in "a/.." the '..' is seen only here.
    if (!flush()) return "a '..' part";
    // libarchive has no file type for a hard link, so it is known by its target and the type check
    // below would miss it.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) return "a link";
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) return "a link";
    if (type != AE_IFREG && type != AE_IFDIR) return "a device or other special file";
    return {};
}

// Makes the folders on the way below `top`; false when a name on the way is
// there and not a folder.
bool MakeFolders(const std::string& top, const std::vector<std::string>& names, std::size_t count, std::string& path) {
    // `path` is also the result: `top` plus the first `count` names, or `top` itself when count is
    // 0.
    path = top;
    for (std::size_t i = 0; i < count; ++i) {
        path += "/" + names[i];
        // EEXIST is normal, since many entries share a folder; lstat then tells whether what is
        // there is a real folder, and a symbolic link does not count as one.
        if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

// The state of one pack's unpacking; `bytes` runs on across its entries, so the limit holds for
// their sum.
struct PackRun {
    std::string pack_dos;  // the pack's name as the notes give it
    std::vector<GalleryNote>* notes = nullptr;
    uint64_t bytes = 0;
};

struct Finding {
    bool write = false;
    std::vector<GalleryNote>* notes = nullptr;
    std::size_t* unpacked = nullptr;
};

// Counts the entries and their sizes as the pack's directory says; why the
// pack is refused whole, or empty.
std::string MeasurePack(const std::string& path) {
    ArchivePtr pack = OpenPack(path);
    if (!pack) return "cannot be read";
    std::size_t entries = 0;
    uint64_t bytes = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(pack.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return "cannot be read: " + ArchiveError(pack.get());
        // Counted before comparing: entry 10,000 is accepted, entry 10,001 refuses the pack.
        if (++entries > kMaxPackEntries) return "holds more than 10,000 entries";
        // An entry without a stated size adds nothing here; WriteEntry counts its real bytes.
        // Checking the limit after each addition also keeps the sum from wrapping.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
            bytes += static_cast<uint64_t>(archive_entry_size(entry));
        if (bytes > kMaxPackBytes) return "would unpack to more than 256 MiB";
    }
    return {};
}

// Writes one regular entry's data; why it failed, or empty.
std::string WriteEntry(archive* pack, const std::string& path, PackRun& run) {
    // O_EXCL makes a second entry of the same name fail, and with it the whole pack, instead of
    // overwriting the first.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::string("cannot make ") + path + ": " + std::strerror(errno);
    std::string why;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int rc = archive_read_data_block(pack, &block, &size, &offset);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) {
            why = "cannot be read: " + ArchiveError(pack);
            break;
        }
        run.bytes += size;
        // The sizes a pack states can lie; what comes out is counted too.
        if (run.bytes > kMaxPackBytes) {
            why = "would unpack to more than 256 MiB";
            break;
        }
        // Each block goes to the offset libarchive gives, as blocks need not follow on without
        // gaps. A short write is a failure too.
        if (pwrite(fd, block, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) {
            why = std::string("cannot write ") + path + ": " + std::strerror(errno);
            break;
        }
    }
    if (close(fd) != 0 && why.empty()) why = std::string("cannot write ") + path + ": " + std::strerror(errno);
    return why;
}

// Unpacks into `top`; why the pack failed as a whole, or empty. Refused
// entries are noted and skipped. With no `top` the entries are only looked
// at, as a run without --write does, and nothing is written.
std::string UnpackInto(const std::string& path, const std::string& top, PackRun& run) {
    ArchivePtr pack = OpenPack(path);
    if (!pack) return "cannot be read";
    archive_entry* entry = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(pack.get(), &entry);
        if (rc == ARCHIVE_EOF) return {};
        if (rc < ARCHIVE_WARN) return "cannot be read: " + ArchiveError(pack.get());
        std::vector<std::string> names;
        const std::string refused = EntryNames(entry, names);
        // Null only for an entry EntryNames has just refused, so the code after the refusal uses
        // it unchecked.
        const char* shown = archive_entry_pathname(entry);
        if (!refused.empty()) {
            run.notes->push_back({run.pack_dos, std::string("entry '") + (shown ? shown : "?") +
                                                    "' refused: " + refused + ", never unpacked"});
            continue;
        }
        if (names.empty() || top.empty()) continue;
        const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
        std::string at;
        // For a file the last name is left out: "a/b/c.ans" makes a and a/b, and `at` ends as the
        // folder in which c.ans is written.
        if (!MakeFolders(top, names, folder ? names.size() : names.size() - 1, at))
            return std::string("entry '") + shown + "' cannot be placed: a name on its way is not a folder";
        if (folder) continue;
        const std::string why = WriteEntry(pack.get(), at + "/" + names.back(), run);
        if (!why.empty()) return why;
    }
}

void UnpackPack(const std::string& folder, const std::string& dos, const std::string& name, Finding& find) {
    std::vector<GalleryNote>& notes = *find.notes;
    PackRun run{DosJoined(dos, name), &notes, 0};
    const std::string path = folder + "/" + name;
    const std::string stem = name.substr(0, name.size() - kZipEndingChars);
    std::string why = MeasurePack(path);
    if (!why.empty()) {
        notes.push_back({run.pack_dos, why + ": refused, nothing unpacked"});
        return;
    }
    if (!find.write) {
        why = UnpackInto(path, "", run);
        if (!why.empty())
            notes.push_back({run.pack_dos, why + ": refused, nothing unpacked"});
        else
            notes.push_back(
                {run.pack_dos, "--write unpacks it into " + DosJoined(dos, stem) + ", and lists its pictures then"});
        if (why.empty()) ++*find.unpacked;
        return;
    }
    // The leading dot makes FindPacks pass over it, and lying beside the final name keeps the
    // rename within one folder. mkdtemp replaces the six X in place.
    std::string top = folder + "/." + stem + ".unpack-XXXXXX";
    if (!mkdtemp(top.data())) {
        notes.push_back({run.pack_dos, std::string("cannot be unpacked: ") + std::strerror(errno)});
        return;
    }
    why = UnpackInto(path, top, run);
    if (why.empty()) {
        // umask can be read only by setting it, so it is put back at once. mkdtemp gives mode
        // 0700; with a mask of 022 the folder becomes 0755.
        const mode_t mask = umask(0);
        umask(mask);
        chmod(top.c_str(), 0777 & ~mask);
        // Fails if a file or a folder with something in it has taken the name since FindPacks
        // listed the folder.
        if (rename(top.c_str(), (folder + "/" + stem).c_str()) != 0)
            why = std::string("cannot be put in place: ") + std::strerror(errno);
    }
    if (!why.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(top, ec);
        notes.push_back({run.pack_dos, why + ": refused, nothing of it is left"});
        return;
    }
    ++*find.unpacked;
}

void FindPacks(const std::string& folder, const std::string& dos, Finding& find) {
    DIR* listing = opendir(folder.c_str());
    if (!listing) return;
    std::vector<std::string> names, folders, packs;
    while (dirent* e = readdir(listing)) {
        if (e->d_name[0] == '.') continue;
        // Noted before the type is looked at, so anything of the stem's name, even a link, holds a
        // pack back.
        names.push_back(e->d_name);
        struct stat st {};
        // Links are not followed: a linked folder or pack is left alone, and the walk cannot go
        // round in a loop.
        if (fstatat(dirfd(listing), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) folders.push_back(e->d_name);
        if (S_ISREG(st.st_mode) && IsPackName(e->d_name)) packs.push_back(e->d_name);
    }
    closedir(listing);
    // readdir gives no fixed order; sorting keeps the order of the notes the same from run to run.
    std::sort(packs.begin(), packs.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& pack : packs) {
        const std::string stem = pack.substr(0, pack.size() - kZipEndingChars);
        const bool there =
            std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameAnyCase(n, stem); });
        if (!there) UnpackPack(folder, dos, pack, find);
    }
    // These were listed before any unpacking, so packs inside a folder made just now are not
    // looked for in this run.
    for (const std::string& sub : folders) FindPacks(folder + "/" + sub, DosJoined(dos, sub), find);
}

}  // namespace

// The count is added to what `unpacked` already holds; it is not set to zero here.
void UnpackPacks(const std::string& root, bool write, std::vector<GalleryNote>& notes, std::size_t& unpacked) {
    Finding find{write, &notes, &unpacked};
    FindPacks(root, "", find);
}
