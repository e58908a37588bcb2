// What a check finds beyond the text of the files (see check_reach.h). The
// names are resolved with the DOS layer's own mapping (DosHostPathOf), so a
// drive letter or HALVEX_DRIVE_C leads where the door would go.
#include "tools/check_reach.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "door/session/dropfiles.h"
#include "platform/pc.h"
#include "sharefile/dos_text.h"

namespace {

constexpr uint32_t kWholeFileBytes = 999'999'999;  // the door's whole-file lock
constexpr uint8_t kPlainReadMode = 0x00;

struct ReachState {
    bool door_shares = true;
    std::string root;  // the gallery's real path, ending in "/"
};
ReachState reach;

std::string Holder(const pc::DosLockSeen& seen) { return "process " + std::to_string(seen.pid); }

bool Inside(const std::string& real) {
    return real.size() + 1 == reach.root.size() ? real + "/" == reach.root : real.rfind(reach.root, 0) == 0;
}

bool ClimbsOut(const std::string& name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// Kernel file systems whose files say nothing true in their size and may
// show what the system holds (/proc/self/environ, /sys/.../uevent).
bool OnKernelFileSystem(const std::string& path) {
    struct statfs fs {};
    if (statfs(path.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x62656570:  // configfs
    case 0xde5e81e4:  // efivarfs
        return true;
    default: return false;
    }
}

}  // namespace

void SetDoorShares(bool share_loaded) { reach.door_shares = share_loaded; }

void SetGalleryRoot() {
    char* real = realpath(".", nullptr);
    reach.root = real ? real : ".";
    std::free(real);
    if (reach.root.empty() || reach.root.back() != '/') reach.root += '/';
}

std::string PictureLockReport(uint16_t handle) {
    pc::DosLockSeen seen;
    if (!reach.door_shares || pc::DosLockQuery(handle, 0, kWholeFileBytes, seen) != pc::dos::kOk || !seen.held ||
        seen.by_door)
        return {};
    return std::string("locked by ") + Holder(seen) +
           ": the door waits a minute for the lock, then ends the call with \"Read Error:\"";
}

std::string ListLockReport(uint16_t handle) {
    // The menu reads a list without a lock of its own: only a lock that
    // keeps readers out (an exclusive one) stops it.
    pc::DosLockSeen seen;
    if (!reach.door_shares || pc::DosLockQuery(handle, 0, kWholeFileBytes, seen) != pc::dos::kOk || !seen.held ||
        seen.by_door || !seen.exclusive)
        return {};
    return "locked for writing by " + Holder(seen) +
           ": the door cannot read it while the lock is held and shows \"No files to view\"";
}

std::string NameOutsideReport(const std::string& dos_name) {
    std::string real;
    if (pc::DosHostPathOf(dos_name, real) != pc::dos::kOk || Inside(real)) return {};
    std::string how = "through a symbolic link";
    if (dos_name.size() >= 2 && dos_name[1] == ':')
        how = std::string("on drive ") + dos_name[0] + ":";
    else if (!dos_name.empty() && (dos_name[0] == '\\' || dos_name[0] == '/'))
        how = "by an absolute path";
    else if (ClimbsOut(dos_name))
        how = "by \"..\"";
    return "leads outside the gallery " + how + ", to " + real +
           ": the door shows it as it shows any picture, to every caller allowed the entry";
}

std::string SpecialFileReport(const std::string& dos_name) {
    std::string real;
    if (pc::DosHostPathOf(dos_name, real) != pc::dos::kOk) return {};
    struct stat st {};
    if (stat(real.c_str(), &st) != 0) return {};
    if (!S_ISREG(st.st_mode))
        return "is " + real + ", a special file, not a plain one: the door refuses it and shows \"FILE ERROR!\"";
    if (OnKernelFileSystem(real))
        return "is " + real + ", a file the kernel makes: the door shows callers what the system writes in it";
    return {};
}

std::vector<DropPortReport> DropPortReports() {
    // The drop files whose port is a "COMn" line, at their line.
    struct PortLine {
        const char* file;
        std::size_t line;
    };
    constexpr PortLine kPortLines[] = {{"DOOR.SYS", 1}, {"DORINFO1.DEF", 4}};
    std::vector<DropPortReport> reports;
    for (const PortLine& drop : kPortLines) {
        uint16_t handle = 0;
        if (pc::DosOpen(drop.file, kPlainReadMode, handle) != pc::dos::kOk) continue;
        static uint8_t buffer[kDosTextPieceBytes];
        std::size_t number = 0;
        int16_t port = 0;
        ReadDosLines(handle, buffer, kDosTextPieceBytes, [&](const String255& line) {
            if (++number < drop.line) return true;
            port = PortDigitOf(line);
            return false;
        });
        pc::DosClose(handle);
        if (port > 4)
            reports.push_back({drop.file, drop.line,
                               "names COM" + std::to_string(port) +
                                   ": the door drives COM1-COM4 only, so the caller cannot be reached on it"});
    }
    return reports;
}
