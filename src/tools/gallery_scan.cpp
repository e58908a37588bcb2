// The walk over the gallery's folders with host calls: openat and a
// directory stream per folder, one open, one read of the last 128 bytes and
// one close per file. A tree of ten thousand pictures costs about that many
// opens, so the walk keeps every folder's descriptor for the names below it
// instead of building and resolving whole paths.
#include "tools/gallery_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "viewer/menu.h"

namespace {

constexpr std::size_t kListLineChars = 255;
constexpr std::size_t kDizReadBytes = 16 * 1024;

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameNameAnyCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

bool EndsWithAnyCase(std::string_view name, std::string_view ending) {
    return name.size() >= ending.size() && SameNameAnyCase(name.substr(name.size() - ending.size()), ending);
}

// Name order as a sysop reads a listing: letters without regard to case,
// then byte by byte so that the order is the same every time.
bool NameBefore(const std::string& a, const std::string& b) {
    const auto upper_less = [](char x, char y) {
        return static_cast<unsigned char>(UpperAscii(x)) < static_cast<unsigned char>(UpperAscii(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), upper_less)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), upper_less)) return false;
    return a < b;
}

std::string Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

std::string Stem(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? file_name : file_name.substr(0, dot));
}

// The first line with text of a FILE_ID.DIZ, cleaned; empty when there is
// none. The text ends at a Ctrl-Z (a SAUCE record may follow); lines end at
// CR or LF, since DIZ files come from every kind of system.
std::string DizDescription(int dir_fd, const char* name) {
    const int fd = openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text(kDizReadBytes, '\0');
    struct stat st {};
    ssize_t got = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? pread(fd, text.data(), text.size(), 0) : -1;
    close(fd);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    if (const std::size_t eof = text.find('\x1a'); eof != std::string::npos) text.resize(eof);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = CleanDescription(std::string_view(text).substr(at, end - at));
        if (!line.empty()) return line;
        at = end + 1;
    }
    return {};
}

// The file's SAUCE record; whether it is a regular file at all in `regular`.
std::optional<SauceRecord> SauceOf(int dir_fd, const char* name, bool& regular) {
    regular = false;
    const int fd = openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<SauceRecord> sauce;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        regular = true;
        if (static_cast<std::size_t>(st.st_size) >= kSauceRecordBytes) {
            char record[kSauceRecordBytes];
            if (pread(fd, record, sizeof record, st.st_size - static_cast<off_t>(kSauceRecordBytes)) ==
                static_cast<ssize_t>(sizeof record))
                sauce = ParseSauceRecord(std::string_view(record, sizeof record));
        }
    }
    close(fd);
    return sauce;
}

struct Walk {
    GalleryScan scan;
    std::size_t max_name_chars = 0;
};

std::string Joined(const std::string& path, const std::string& name, char separator) {
    return path.empty() ? name : path + separator + name;
}

void WalkFolder(Walk& walk, int dir_fd, const std::string& host, const std::string& dos, const std::string& own_name) {
    DIR* listing = fdopendir(dir_fd);
    if (!listing) {
        close(dir_fd);
        walk.scan.notes.push_back({dos.empty() ? "." : dos, std::string("cannot be read: ") + std::strerror(errno)});
        return;
    }
    std::vector<std::string> files, folders;
    std::string diz;
    while (dirent* e = readdir(listing)) {
        if (e->d_name[0] == '.') continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat st {};
            // A link to a folder is not followed; a link to a file is read
            // as the file, as the door opens it.
            if (fstatat(dir_fd, e->d_name, &st, type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode))
                type = type == DT_LNK ? DT_LNK : DT_DIR;
            else
                type = S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR)
            folders.push_back(e->d_name);
        else if (type == DT_REG)
            files.push_back(e->d_name);
    }
    std::sort(files.begin(), files.end(), NameBefore);
    std::sort(folders.begin(), folders.end(), NameBefore);

    GalleryFolder folder{host, dos, {}, {}};
    for (const std::string& name : files) {
        if (SameNameAnyCase(name, "FILE_ID.DIZ")) {
            if (diz.empty()) diz = DizDescription(dir_fd, name.c_str());
            continue;
        }
        bool regular = false;
        const std::optional<SauceRecord> sauce = SauceOf(dir_fd, name.c_str(), regular);
        if (!regular) continue;
        if (!HasPictureExtension(name) && !(sauce && sauce->IsCharacter())) continue;
        const std::string listed = Joined(dos, name, '\\');
        std::string why = WhyNotNameable(name);
        if (why.empty() && listed.size() > walk.max_name_chars) why = "the name is too long for a list line";
        if (!why.empty()) {
            walk.scan.notes.push_back({listed, why + ": left out"});
            continue;
        }
        folder.pictures.push_back({name, PictureDescription(sauce, name)});
    }
    if (!folder.pictures.empty()) {
        folder.description = !diz.empty() ? diz : CleanDescription(dos.empty() ? own_name : dos);
        walk.scan.pictures += folder.pictures.size();
        walk.scan.folders.push_back(std::move(folder));
    }
    for (const std::string& name : folders) {
        const std::string sub_dos = Joined(dos, name, '\\');
        std::string why = WhyNotNameable(name);
        // Room for the folder's own "\GALLERY.LST" at least.
        if (why.empty() && sub_dos.size() + 12 > walk.max_name_chars) why = "the path is too long for a list line";
        if (!why.empty()) {
            walk.scan.notes.push_back({sub_dos, why + ": the folder is left out"});
            continue;
        }
        const int sub_fd = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub_fd < 0) {
            walk.scan.notes.push_back({sub_dos, std::string("cannot be read: ") + std::strerror(errno)});
            continue;
        }
        WalkFolder(walk, sub_fd, Joined(host, name, '/'), sub_dos, name);
    }
    closedir(listing);
}

}  // namespace

std::size_t MaxListedNameChars(std::string_view level_text) { return kListLineChars - 2 - level_text.size(); }

bool HasPictureExtension(std::string_view name) {
    if (SameNameAnyCase(name, "FILE_ID.DIZ")) return false;
    for (std::string_view ending : {".ANS", ".ASC", ".ICE", ".TXT", ".NFO", ".DIZ"})
        if (EndsWithAnyCase(name, ending)) return true;
    return false;
}

std::string WhyNotNameable(std::string_view name) {
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ',') return "a comma in the name ends the list line's name field";
        if (byte < 0x20 || byte > 0x7E) return "a byte that is not printable ASCII in the name";
        if (c == '\\' || c == ':' || c == '*' || c == '?')
            return std::string("'") + c + "' in the name means something else in a DOS name";
    }
    return {};
}

std::string CleanDescription(std::string_view text) {
    std::string clean;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) continue;
        clean += c == ',' ? ';' : c;
    }
    clean = Trimmed(clean);
    if (clean.size() > kMenuDescriptionChars) clean = Trimmed(clean.substr(0, kMenuDescriptionChars));
    return clean;
}

std::string PictureDescription(const std::optional<SauceRecord>& sauce, std::string_view file_name) {
    if (!sauce) return CleanDescription(Stem(file_name));
    // Control bytes are dropped before a field is judged blank, so a field
    // of NULs or of blanks and a tab leaves nothing behind.
    const std::string title = CleanDescription(sauce->title);
    const std::string author = CleanDescription(sauce->author);
    const std::string group = CleanDescription(sauce->group);
    std::string text = title.empty() ? Stem(file_name) : title;
    if (!author.empty()) text += " by " + author;
    if (!group.empty()) text += " / " + group;
    return CleanDescription(text);
}

GalleryScan ScanGallery(const std::string& root, std::string_view level_text) {
    Walk walk;
    walk.max_name_chars = MaxListedNameChars(level_text);
    const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        walk.scan.unreadable = std::strerror(errno);
        return walk.scan;
    }
    char resolved[PATH_MAX];
    std::string own_name = realpath(root.c_str(), resolved) ? resolved : root;
    if (const std::size_t slash = own_name.rfind('/'); slash != std::string::npos && own_name.size() > 1)
        own_name = own_name.substr(slash + 1);
    WalkFolder(walk, fd, "", "", own_name);
    return walk.scan;
}
