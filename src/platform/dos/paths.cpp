// DOS names on the host: drive letters, the door's own current drive and
// directories, and the case-insensitive lookup of each name.
//
// A drive letter X maps to the host directory HALVEX_DRIVE_X (default "/").
// "\" and "/" both separate names; "." is dropped and ".." goes up one level
// but never above the drive's root, so no DOS name reaches outside its drive
// through "..". Each name is looked up in its directory as given first; when
// that fails the directory is scanned for names equal to it without regard to
// case (A-Z against a-z). When a directory holds several such names (DOOR.SYS
// and door.sys), the one that sorts first byte by byte wins, which puts the
// upper-case spelling first; the same name is chosen every time.
//
// The door keeps its own current drive and a current directory per drive, as
// DOS does; the process's working directory is only read once, to start the
// current directory of C: where the door was started (when that lies inside
// C:'s root).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos/host_mapping.h"
#include "platform/machine.h"

namespace pc {
namespace dosfs {
namespace {

constexpr uint8_t kDriveCount = 26;
constexpr uint8_t kStartDrive = 2;  // C:

struct Directories {
    uint8_t current_drive = kStartDrive;
    // Per drive: the names from the root to the current directory, spelled as
    // the host has them.
    std::vector<std::string> current[kDriveCount];
};
Directories dirs;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string Join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

std::vector<std::string> SplitHostPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The start directory of C: from the process's working directory.
void StartDirectories() {
    dirs = Directories{};
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer)) return;
    std::string cwd = buffer;
    std::string root = DriveRoot(kStartDrive);
    if (root == "/") {
        dirs.current[kStartDrive] = SplitHostPath(cwd);
    } else if (cwd == root) {
        dirs.current[kStartDrive].clear();
    } else if (cwd.size() > root.size() && cwd.compare(0, root.size(), root) == 0 && cwd[root.size()] == '/') {
        dirs.current[kStartDrive] = SplitHostPath(cwd.substr(root.size()));
    }
}

std::string LowerName(std::string name) {
    for (char& c : name) c = LowerAscii(c);
    return name;
}

// A directory's names: every name as it is spelled, and by its spelling
// without regard to case the one that sorts first, with whether that entry
// is a directory. Checking a gallery looks up every picture of a directory
// in turn, so a listing is kept for the next name and used while the
// directory's change time is what it was when it was read (every entry
// added, removed or renamed moves it on, and no program can set it back):
// a kept listing answers whether a name is there, and which it is, for the
// cost of looking at the directory itself. Only a listing whose change time
// lay a second before the reading is kept: a change in the same clock tick
// as the reading need not move it on.
struct ListedName {
    std::string name;
    bool directory = false;  // an entry that is a directory itself (not a link to one)
};
struct Listing {
    std::string dir;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed = {};
    std::unordered_map<std::string, ListedName> by_lower;
    std::unordered_set<std::string> names;
};
constexpr std::size_t kListingsKept = 4;
constexpr int64_t kSettled_ns = 1'000'000'000;
std::vector<Listing> listings;  // the most recently read last
Listing unkept;                 // the last one read too soon after a change to be kept

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Describes(const Listing& l, const std::string& dir, const struct stat& dir_stat) {
    return l.dir == dir && l.device == dir_stat.st_dev && l.inode == dir_stat.st_ino &&
           SameTime(l.changed, dir_stat.st_ctim);
}

// Reads the directory afresh; a listing kept for it is replaced, so at most
// one is kept for each directory.
const Listing* ListDirectory(const std::string& dir, const struct stat& dir_stat) {
    timespec started{};
    clock_gettime(CLOCK_REALTIME, &started);
    DIR* d = opendir(dir.c_str());
    if (!d) return nullptr;
    Listing listing{dir, dir_stat.st_dev, dir_stat.st_ino, dir_stat.st_ctim, {}, {}};
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        listing.names.insert(e->d_name);
        ListedName& best = listing.by_lower[LowerName(e->d_name)];
        if (best.name.empty() || std::strcmp(e->d_name, best.name.c_str()) < 0) best = {e->d_name, e->d_type == DT_DIR};
    }
    closedir(d);
    const int64_t age_ns = (static_cast<int64_t>(started.tv_sec) - dir_stat.st_ctim.tv_sec) * 1'000'000'000 +
                           (started.tv_nsec - dir_stat.st_ctim.tv_nsec);
    if (age_ns <= kSettled_ns) {
        unkept = std::move(listing);
        return &unkept;
    }
    std::erase_if(listings, [&](const Listing& l) { return l.dir == dir; });
    if (listings.size() == kListingsKept) listings.erase(listings.begin());
    listings.push_back(std::move(listing));
    return &listings.back();
}

const Listing* KeptListing(const std::string& dir) {
    for (const Listing& l : listings)
        if (l.dir == dir) return &l;
    return nullptr;
}

// What looking a name up in a directory found.
struct LookedUp {
    bool found = false;      // false: no such name, or no such directory
    std::string name;        // the name as the directory has it
    bool directory = false;  // known to be a directory (false: not known)
};

LookedUp FromListing(const Listing& listing, const std::string& name) {
    auto found = listing.by_lower.find(LowerName(name));
    if (found == listing.by_lower.end()) return {};
    const ListedName& best = found->second;
    if (best.name == name) return {true, name, best.directory};
    // Another spelling sorts first; the name as given still wins if it is there.
    if (listing.names.count(name)) return {true, name, false};
    return {true, best.name, best.directory};
}

// The name of `name` in the host directory `dir`: as given when it exists,
// else the case-insensitive match that sorts first.
LookedUp Lookup(const std::string& dir, const std::string& name) {
    struct stat st {};
    // A directory whose listing is kept answers from it while it holds.
    if (const Listing* kept = KeptListing(dir)) {
        if (stat(dir.c_str(), &st) != 0) return {};
        if (Describes(*kept, dir, st)) return FromListing(*kept, name);
    } else {
        if (fstatat(AT_FDCWD, Join(dir, name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return {true, name, S_ISDIR(st.st_mode)};
        if (stat(dir.c_str(), &st) != 0) return {};
    }
    const Listing* listing = ListDirectory(dir, st);
    if (!listing) return {};
    return FromListing(*listing, name);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Parsed {
    uint8_t drive = kStartDrive;
    std::vector<std::string> names;  // from the drive's root
    // How many of the first names are the drive's current directory as the
    // host spells it, untouched by the DOS name's "..".
    std::size_t current_names = 0;
};

// Splits a DOS name into its drive and the names from that drive's root.
bool Parse(const std::string& dos_name, Parsed& out) {
    std::size_t at = 0;
    out.drive = dirs.current_drive;
    if (dos_name.size() >= 2 && dos_name[1] == ':') {
        char letter = dos_name[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
        if (letter < 'A' || letter > 'Z') return false;
        out.drive = static_cast<uint8_t>(letter - 'A');
        at = 2;
    }
    if (at < dos_name.size() && IsSeparator(dos_name[at]))
        out.names.clear();
    else
        out.names = dirs.current[out.drive];
    out.current_names = out.names.size();
    std::string part;
    auto flush = [&]() {
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (!out.names.empty()) out.names.pop_back();
            out.current_names = std::min(out.current_names, out.names.size());
        } else {
            out.names.push_back(part);
        }
        part.clear();
    };
    for (; at < dos_name.size(); ++at) {
        char c = dos_name[at];
        if (IsSeparator(c))
            flush();
        else
            part.push_back(c);
    }
    flush();
    return true;
}

}  // namespace

std::string DriveRoot(uint8_t drive) {
    std::string name = "HALVEX_DRIVE_";
    name.push_back(static_cast<char>('A' + (drive % kDriveCount)));
    std::string root = detail::Booted() ? detail::CurrentHost().GetEnv(name) : std::string();
    if (root.empty()) return "/";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

}  // namespace dosfs

// A fresh machine starts in the start directories with nothing listed, as a
// program freshly loaded by DOS would.
void detail::DosDirectoriesBoot() {
    dosfs::StartDirectories();
    dosfs::listings.clear();
    dosfs::unkept = dosfs::Listing{};
}

namespace dosfs {

// Walks the names from the first'th on, from the host directory `host`.
uint16_t WalkNames(std::string host, std::size_t first, HostName& out, Parsed& parsed) {
    out.exists = true;
    for (std::size_t i = first; i < parsed.names.size(); ++i) {
        const bool last = i + 1 == parsed.names.size();
        const LookedUp looked = Lookup(host, parsed.names[i]);
        if (!looked.found) {
            if (!last) return dos::kPathNotFound;
            out.exists = false;
            host = Join(host, parsed.names[i]);
            break;
        }
        parsed.names[i] = looked.name;
        host = Join(host, looked.name);
        if (!last && !looked.directory && !IsDirectory(host)) return dos::kPathNotFound;
    }
    out.path = host;
    return 0;
}

// Resolves each name in turn; the names walked are kept for DosChDir.
//
// The current directory's names are spelled as the host has them, so a
// name relative to it is walked from there at once: the first look into a
// directory below proves that every directory above is still there. Should
// anything fail on that way (the current directory gone, a name missing),
// the name is walked again from the drive's root, so the answer is the one
// the whole walk gives.
uint16_t ResolveNames(const std::string& dos_name, HostName& out, Parsed& parsed) {
    if (dos_name.find('\0') != std::string::npos) return dos::kPathNotFound;
    if (!Parse(dos_name, parsed)) return dos::kPathNotFound;
    const std::string root = DriveRoot(parsed.drive);
    const std::size_t known = std::min(parsed.current_names, parsed.names.empty() ? 0 : parsed.names.size() - 1);
    if (known > 0) {
        std::string host = root;
        for (std::size_t i = 0; i < known; ++i) host = Join(host, parsed.names[i]);
        if (WalkNames(host, known, out, parsed) == 0 && out.exists) return 0;
        parsed = Parsed{};
        Parse(dos_name, parsed);
    }
    return WalkNames(root, 0, out, parsed);
}

uint16_t Resolve(const std::string& dos_name, HostName& out) {
    Parsed parsed;
    return ResolveNames(dos_name, out, parsed);
}

uint16_t FromErrno(int error_number, Call call) {
    switch (error_number) {
    case ENOENT: return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return dos::kAccessDenied;
    case EROFS: return call == Call::Write ? dos::kCriticalErrorBase + 0x00 : dos::kAccessDenied;
    case EMFILE:
    case ENFILE: return dos::kTooManyOpenFiles;
    case EBADF: return dos::kInvalidHandle;
    case ENOMEM: return 8;  // insufficient memory
    case EAGAIN: return dos::kLockViolation;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return dos::kCriticalErrorBase + 0x02;  // drive not ready
    case EIO:
        if (call == Call::Read) return dos::kCriticalErrorBase + 0x0B;   // read fault
        if (call == Call::Write) return dos::kCriticalErrorBase + 0x0A;  // write fault
        return dos::kCriticalErrorBase + 0x0C;
    default: return dos::kCriticalErrorBase + 0x0C;  // general failure
    }
}

}  // namespace dosfs

uint8_t DosGetDrive() { return dosfs::dirs.current_drive; }

void DosSetDrive(uint8_t drive) {
    if (drive < dosfs::kDriveCount) dosfs::dirs.current_drive = drive;
}

uint16_t DosGetCurDir(uint8_t drive, std::string& path) {
    if (drive > dosfs::kDriveCount) return 15;  // invalid drive
    uint8_t d = drive == 0 ? dosfs::dirs.current_drive : static_cast<uint8_t>(drive - 1);
    path = std::string(1, static_cast<char>('A' + d)) + ":\\";
    const auto& names = dosfs::dirs.current[d];
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) path += '\\';
        path += names[i];
    }
    return 0;
}

uint16_t DosChDir(const std::string& path) {
    detail::HandOverToHost();
    if (path.empty()) return dos::kPathNotFound;
    dosfs::HostName host;
    dosfs::Parsed parsed;
    uint16_t rc = dosfs::ResolveNames(path, host, parsed);
    if (rc) return rc;
    if (!host.exists || !dosfs::IsDirectory(host.path)) return dos::kPathNotFound;
    dosfs::dirs.current[parsed.drive] = parsed.names;
    return 0;
}

uint16_t DosTrueName(const std::string& name, std::string& full) {
    detail::HandOverToHost();
    if (name.empty()) return dos::kPathNotFound;
    dosfs::HostName host;
    dosfs::Parsed parsed;
    if (uint16_t rc = dosfs::ResolveNames(name, host, parsed)) return rc;
    full = std::string(1, static_cast<char>('A' + parsed.drive)) + ":\\";
    for (std::size_t i = 0; i < parsed.names.size(); ++i) {
        if (i) full += '\\';
        full += parsed.names[i];
    }
    return dos::kOk;
}

namespace detail {
std::string HostCurrentDirectory() {
    std::string host = dosfs::DriveRoot(dosfs::dirs.current_drive);
    for (const auto& name : dosfs::dirs.current[dosfs::dirs.current_drive]) host = dosfs::Join(host, name);
    return host;
}
}  // namespace detail

}  // namespace pc
