// DOS file handles on host descriptors: open with access and sharing modes,
// read, write, seek, close, and region locks.
//
// Sharing modes and region locks are open-file-description locks
// (F_OFD_SETLK), so they belong to one DOS handle, not to the process: two
// opens of one file in this process behave as two DOS handles, and every
// other door process sees them. Other programs on the host take POSIX locks
// (fcntl, lockf) on the same files; the door tells its own locks from theirs
// by the kind (a door's are open-file-description locks, reported with no
// process) and, for the sharing markers, by their place: a door's marker
// lock lies within the markers, another program's covers more.
//
// Sharing modes. Each handle holds shared locks on marker bytes far above
// any offset a DOS program can reach (2^62 and up): one byte for "has read
// access", one for "has write access", one for "denies read", one for
// "denies write". An open takes its own markers first and then tests the
// opposite markers of every other handle; it fails when its access meets
// another's denial or its denial meets another's access. Two opens racing
// each other can at worst both fail (and retry), never both succeed.
// Compatibility mode counts as deny write for a read-only open and as deny
// read/write otherwise; unlike DOS it does not tell handles of one process
// from handles of another. A sharing conflict on open gives DOS error 5
// (access denied), as DOS's open call reports it. Only a door's marker is a
// sharing mode: another program's lock over the whole file covers the
// markers too, but it is a region lock (waited out by a DOS lock, below),
// never a reason to refuse the open. While such a lock is held it hides the
// door's markers beneath it, and opens then behave as under deny none.
//
// Region locks. DOS locks are exclusive. A descriptor opened for reading
// only cannot hold an exclusive host lock, so a DOS lock is a shared host
// lock, and the exclusion is made in two steps. First the handles contend
// for the region's mirror, the same offsets moved up to 2^61, where only
// lock attempts look: a shared lock there, then a test that no other handle
// holds any lock overlapping it (rolled back on conflict), so two handles
// never both win and an attempt that loses has touched nothing but the
// mirror. Then, once no other program holds a lock on the region itself,
// the winner locks the region. A reader of the region therefore only ever
// sees locks that are held, never a lock attempt. A conflict gives 33 (lock
// violation): another door handle's lock, or any lock another program holds
// on the region, shared or exclusive, which the share layer waits out.
//
// Reads and writes. The handle that holds a lock reads and writes its region
// freely. Any other handle's read fails with 33 where a door handle holds a
// DOS lock or another program an exclusive lock (another program's shared
// lock keeps writers out, not readers); its write fails with 33 where anyone
// holds any lock.
//
// Host descriptors are opened read/write where the host allows it for a
// write-only DOS handle (locks need read access on the host); the DOS access
// mode is enforced here. Files that are not regular files (directories,
// FIFOs, devices) are refused with access denied, so no open can block.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/dos/host_mapping.h"
#include "platform/machine.h"

namespace pc {
namespace dosfs {
namespace {

constexpr uint16_t kFirstHandle = 5;    // 0-4 are DOS's standard devices
constexpr uint16_t kHandleLimit = 255;  // handles 5-254
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kInvalidAccessCode = 12;

constexpr off_t kMirrorBase = off_t{1} << 61;  // DOS offsets and lengths are 32 bits
constexpr off_t kMarkerBase = off_t{1} << 62;
constexpr off_t kMarkerReadAccess = kMarkerBase + 0;
constexpr off_t kMarkerWriteAccess = kMarkerBase + 1;
constexpr off_t kMarkerDenyRead = kMarkerBase + 2;
constexpr off_t kMarkerDenyWrite = kMarkerBase + 3;
constexpr off_t kMarkerEnd = kMarkerBase + 4;

struct Region {
    uint64_t offset = 0;
    uint64_t length = 0;
};

struct OpenFile {
    int fd = -1;
    // The descriptor's file position, kept here since only this handle
    // moves it: a read or write then needs no call to learn where it is.
    off_t position = 0;
    bool can_read = false;  // DOS access
    bool can_write = false;
    bool host_readable = false;  // the descriptor may take shared locks
    std::vector<Region> locks;
};

OpenFile* files[kHandleLimit] = {};

OpenFile* Find(uint16_t handle) {
    if (handle < kFirstHandle || handle >= kHandleLimit) return nullptr;
    return files[handle];
}

bool SetLock(int fd, short type, off_t start, off_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// The first lock of another handle or program that a lock of this type over
// the range would meet: l_type is F_UNLCK when there is none. An
// open-file-description lock (a door handle's) reports l_pid -1.
struct flock LockMet(int fd, short type, off_t start, off_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) fl.l_type = F_UNLCK;
    return fl;
}

// Whether another handle or program holds any lock overlapping the range.
bool OtherHolds(int fd, off_t start, off_t length) { return LockMet(fd, F_WRLCK, start, length).l_type != F_UNLCK; }

// Whether another door handle holds the marker: a door lock that lies
// within the markers (one handle's neighbouring markers merge into one
// lock), not another program's lock that happens to cover them.
bool OtherHoldsMarker(int fd, off_t marker) {
    struct flock fl = LockMet(fd, F_WRLCK, marker, 1);
    return fl.l_type != F_UNLCK && fl.l_pid == -1 && fl.l_start >= kMarkerBase && fl.l_len > 0 &&
           fl.l_start + fl.l_len <= kMarkerEnd;
}

bool ShareConflict(const OpenFile& f, uint8_t sharing) {
    bool deny_read = false, deny_write = false;
    switch (sharing) {
    case 0:
        deny_write = true;
        deny_read = f.can_write;
        break;  // compatibility
    case 1: deny_read = deny_write = true; break;
    case 2: deny_write = true; break;
    case 3: deny_read = true; break;
    default: break;  // deny none
    }
    if (f.host_readable) {
        if (f.can_read) SetLock(f.fd, F_RDLCK, kMarkerReadAccess, 1);
        if (f.can_write) SetLock(f.fd, F_RDLCK, kMarkerWriteAccess, 1);
        if (deny_read) SetLock(f.fd, F_RDLCK, kMarkerDenyRead, 1);
        if (deny_write) SetLock(f.fd, F_RDLCK, kMarkerDenyWrite, 1);
    }
    return (f.can_read && OtherHoldsMarker(f.fd, kMarkerDenyRead)) ||
           (f.can_write && OtherHoldsMarker(f.fd, kMarkerDenyWrite)) ||
           (deny_read && OtherHoldsMarker(f.fd, kMarkerReadAccess)) ||
           (deny_write && OtherHoldsMarker(f.fd, kMarkerWriteAccess));
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

int FreeHandle() {
    for (uint16_t h = kFirstHandle; h < kHandleLimit; ++h)
        if (!files[h]) return h;
    return -1;
}

// Checks the descriptor is a regular file, takes the sharing markers and
// gives it a handle; closes it on any failure.
uint16_t Adopt(int fd, bool can_read, bool can_write, bool host_readable, uint8_t sharing, uint16_t& handle) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return dos::kAccessDenied;
    }
    // Opened without blocking (a FIFO must not hold the open), and kept so:
    // a regular file's reads never wait anyway, but some files the kernel
    // calls regular do (/proc/kmsg), and they then give an error instead of
    // holding the door.
    auto* f = new OpenFile;
    f->fd = fd;
    f->can_read = can_read;
    f->can_write = can_write;
    f->host_readable = host_readable;
    if (ShareLoaded() && ShareConflict(*f, sharing)) {
        close(fd);
        delete f;
        return dos::kAccessDenied;
    }
    int h = FreeHandle();
    if (h < 0) {
        close(fd);
        delete f;
        return dos::kTooManyOpenFiles;
    }
    files[h] = f;
    handle = static_cast<uint16_t>(h);
    return dos::kOk;
}

int OpenHost(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Whether one of the handle's own DOS locks covers the count bytes from pos.
bool OwnLockCovers(const OpenFile& f, uint64_t pos, uint16_t count) {
    for (const Region& r : f.locks)
        if (r.offset <= pos && pos + count <= r.offset + r.length) return true;
    return false;
}

enum class Access : uint8_t { Read, Write };

// Whether another handle's or program's lock forbids this handle to read or
// write part of the count bytes at the file position.
bool RegionBlocked(const OpenFile& f, uint16_t count, Access access) {
    if (count == 0 || !ShareLoaded()) return false;
    const off_t pos = f.position;
    if (OwnLockCovers(f, static_cast<uint64_t>(pos), count)) return false;
    if (access == Access::Write) return OtherHolds(f.fd, pos, count);
    // Exclusive locks first: a lock of this type meets nothing else.
    if (LockMet(f.fd, F_RDLCK, pos, count).l_type != F_UNLCK) return true;
    struct flock shared = LockMet(f.fd, F_WRLCK, pos, count);
    return shared.l_type != F_UNLCK && shared.l_pid == -1;  // a door handle's DOS lock
}

}  // namespace

}  // namespace dosfs

// A fresh machine has no open files: the last machine's handles are closed
// (their locks and sharing markers go with them).
void detail::DosFilesBoot() {
    for (auto& f : dosfs::files) {
        if (f) close(f->fd);
        delete f;
        f = nullptr;
    }
}

using dosfs::files;

uint16_t DosOpen(const std::string& name, uint8_t mode, uint16_t& handle) {
    detail::HandOverToHost();
    uint8_t access = mode & 0x07;
    uint8_t sharing = static_cast<uint8_t>((mode >> 4) & 0x07);
    if (access > 2 || sharing > 4) return dosfs::kInvalidAccessCode;
    if (name.empty() || dosfs::HasWildcard(name)) return dos::kFileNotFound;
    dosfs::HostName host;
    if (uint16_t rc = dosfs::Resolve(name, host)) return rc;
    if (!host.exists) return dos::kFileNotFound;
    bool can_read = access != 1, can_write = access != 0;
    int fd = -1;
    bool host_readable = can_read;
    if (access == 0) {
        fd = dosfs::OpenHost(host.path, O_RDONLY);
    } else if (access == 2) {
        fd = dosfs::OpenHost(host.path, O_RDWR);
    } else {
        fd = dosfs::OpenHost(host.path, O_RDWR);
        host_readable = fd >= 0;
        if (fd < 0 && errno == EACCES) fd = dosfs::OpenHost(host.path, O_WRONLY);
    }
    if (fd < 0) return dosfs::FromErrno(errno, dosfs::Call::Open);
    return dosfs::Adopt(fd, can_read, can_write, host_readable, sharing, handle);
}

uint16_t DosHostPathOf(const std::string& name, std::string& host_path) {
    if (name.empty() || dosfs::HasWildcard(name)) return dos::kFileNotFound;
    dosfs::HostName host;
    if (uint16_t rc = dosfs::Resolve(name, host)) return rc;
    if (!host.exists) return dos::kFileNotFound;
    char* real = realpath(host.path.c_str(), nullptr);
    host_path = real ? real : host.path;
    std::free(real);
    return dos::kOk;
}

uint16_t DosCreate(const std::string& name, uint8_t attributes, uint16_t& handle) {
    detail::HandOverToHost();
    if (name.empty() || dosfs::HasWildcard(name)) return dos::kPathNotFound;
    dosfs::HostName host;
    if (uint16_t rc = dosfs::Resolve(name, host)) return rc;
    mode_t mode = (attributes & kAttrReadOnly) ? 0444 : 0666;
    int fd = dosfs::OpenHost(host.path, O_RDWR | O_CREAT, mode);
    if (fd < 0) return dosfs::FromErrno(errno, dosfs::Call::Open);
    // Truncated only once the sharing test has passed, so that a file another
    // handle denies writing to is never emptied.
    if (uint16_t rc = dosfs::Adopt(fd, true, true, true, 0, handle)) return rc;
    if (ftruncate(files[handle]->fd, 0) != 0) {
        uint16_t rc = dosfs::FromErrno(errno, dosfs::Call::Write);
        DosClose(handle);
        return rc;
    }
    return dos::kOk;
}

uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& bytes_read) {
    detail::HandOverToHost();
    bytes_read = 0;
    dosfs::OpenFile* f = dosfs::Find(handle);
    if (!f) return dos::kInvalidHandle;
    if (!f->can_read) return dos::kAccessDenied;
    if (dosfs::RegionBlocked(*f, count, dosfs::Access::Read)) return dos::kLockViolation;
    ssize_t n;
    do {
        n = read(f->fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return dosfs::FromErrno(errno, dosfs::Call::Read);
    f->position += n;
    bytes_read = static_cast<uint16_t>(n);
    return dos::kOk;
}

uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t& bytes_written) {
    detail::HandOverToHost();
    bytes_written = 0;
    dosfs::OpenFile* f = dosfs::Find(handle);
    if (!f) return dos::kInvalidHandle;
    if (!f->can_write) return dos::kAccessDenied;
    if (count == 0) {
        // A write of no bytes cuts (or extends) the file at the position.
        if (ftruncate(f->fd, f->position) != 0) return dosfs::FromErrno(errno, dosfs::Call::Write);
        return dos::kOk;
    }
    if (dosfs::RegionBlocked(*f, count, dosfs::Access::Write)) return dos::kLockViolation;
    const auto* p = static_cast<const uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = write(f->fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A full disk is a short count, as DOS gives it; the caller sees
            // fewer bytes written than asked.
            if (errno == ENOSPC || errno == EDQUOT) break;
            bytes_written = static_cast<uint16_t>(done);
            return dosfs::FromErrno(errno, dosfs::Call::Write);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
        f->position += n;
    }
    bytes_written = static_cast<uint16_t>(done);
    return dos::kOk;
}

uint16_t DosSeek(uint16_t handle, int32_t distance, uint8_t method, uint32_t& new_position) {
    dosfs::OpenFile* f = dosfs::Find(handle);
    if (!f) return dos::kInvalidHandle;
    if (method > 2) return dosfs::kInvalidFunction;
    off_t base = 0;
    if (method == 1) base = f->position;
    if (method == 2) base = lseek(f->fd, 0, SEEK_END);
    if (base < 0) return dosfs::FromErrno(errno, dosfs::Call::Other);
    // A file larger than the 32-bit pointer can reach ends, as DOS sees it,
    // at the pointer's last byte, rather than wrapping round to a small size.
    base = std::min<off_t>(base, off_t{UINT32_MAX});
    // The DOS file pointer is 32 bits wide: a position before the start wraps
    // round to a large one, where reads find no data.
    uint32_t target = static_cast<uint32_t>(static_cast<int64_t>(base) + distance);
    if (lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) return dosfs::FromErrno(errno, dosfs::Call::Other);
    f->position = static_cast<off_t>(target);
    new_position = target;
    return dos::kOk;
}

uint16_t DosClose(uint16_t handle) {
    detail::HandOverToHost();
    dosfs::OpenFile* f = dosfs::Find(handle);
    if (!f) return dos::kInvalidHandle;
    int rc = close(f->fd);  // releases the handle's locks and sharing markers
    int err = errno;
    delete f;
    files[handle] = nullptr;
    if (rc != 0 && err != EINTR) return dosfs::FromErrno(err, dosfs::Call::Other);
    return dos::kOk;
}

uint16_t DosLockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
    detail::HandOverToHost();
    dosfs::OpenFile* f = dosfs::Find(handle);
    if (!f) return dos::kInvalidHandle;
    if (!ShareLoaded()) return dosfs::kInvalidFunction;  // no SHARE, no locking
    if (length == 0) return dos::kOk;
    uint64_t end = uint64_t{offset} + length;
    for (const dosfs::Region& r : f->locks)
        if (offset < r.offset + r.length && r.offset < end) return dos::kLockViolation;
    const short type = f->host_readable ? F_RDLCK : F_WRLCK;
    const off_t start = static_cast<off_t>(offset), size = static_cast<off_t>(length);
    const off_t mirror = dosfs::kMirrorBase + start;
    // A lock seen before taking anything costs the others nothing; the test
    // after taking the mirror settles two attempts made at the same moment.
    if (dosfs::OtherHolds(f->fd, mirror, size)) return dos::kLockViolation;
    if (!dosfs::SetLock(f->fd, type, mirror, size)) {
        if (errno == EAGAIN || errno == EACCES) return dos::kLockViolation;
        return dosfs::FromErrno(errno, dosfs::Call::Other);
    }
    if (type == F_RDLCK && dosfs::OtherHolds(f->fd, mirror, size)) {
        dosfs::SetLock(f->fd, F_UNLCK, mirror, size);
        return dos::kLockViolation;
    }
    // No door handle holds the region now; another program still may.
    uint16_t rc = dos::kOk;
    if (dosfs::OtherHolds(f->fd, start, size))
        rc = dos::kLockViolation;
    else if (!dosfs::SetLock(f->fd, type, start, size))
        rc = errno == EAGAIN || errno == EACCES ? dos::kLockViolation : dosfs::FromErrno(errno, dosfs::Call::Other);
    if (rc != dos::kOk) {
        dosfs::SetLock(f->fd, F_UNLCK, mirror, size);
        return rc;
    }
    f->locks.push_back({offset, length});
    return dos::kOk;
}

uint16_t DosLockQuery(uint16_t handle, uint32_t offset, uint32_t length, DosLockSeen& seen) {
    seen = DosLockSeen{};
    dosfs::OpenFile* f = dosfs::Find(handle);
    if (!f) return dos::kInvalidHandle;
    if (length == 0) return dos::kOk;
    const off_t start = static_cast<off_t>(offset), size = static_cast<off_t>(length);
    // The region itself, then its mirror, where a door's lock is taken first.
    struct flock fl = dosfs::LockMet(f->fd, F_WRLCK, start, size);
    if (fl.l_type == F_UNLCK) fl = dosfs::LockMet(f->fd, F_WRLCK, dosfs::kMirrorBase + start, size);
    if (fl.l_type == F_UNLCK) return dos::kOk;
    seen.held = true;
    seen.exclusive = fl.l_type == F_WRLCK;
    seen.by_door = fl.l_pid == -1;
    seen.pid = seen.by_door ? 0 : fl.l_pid;
    return dos::kOk;
}

uint16_t DosUnlockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
    detail::HandOverToHost();
    dosfs::OpenFile* f = dosfs::Find(handle);
    if (!f) return dos::kInvalidHandle;
    if (!ShareLoaded()) return dosfs::kInvalidFunction;
    if (length == 0) return dos::kOk;
    for (auto it = f->locks.begin(); it != f->locks.end(); ++it) {
        if (it->offset == offset && it->length == length) {
            // The region before its mirror, so that the next winner of the
            // mirror finds the region free.
            dosfs::SetLock(f->fd, F_UNLCK, static_cast<off_t>(offset), static_cast<off_t>(length));
            dosfs::SetLock(f->fd, F_UNLCK, dosfs::kMirrorBase + static_cast<off_t>(offset), static_cast<off_t>(length));
            f->locks.erase(it);
            return dos::kOk;
        }
    }
    return dos::kLockViolation;  // DOS unlocks only a region locked before, exactly
}

}  // namespace pc
