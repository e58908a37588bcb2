// Inside the DOS file services: how DOS names become host paths, and how host
// failures become DOS error codes. Only the files in platform/dos/ include this.
#pragma once

#include <cstdint>
#include <string>

namespace pc::dosfs {

// What a DOS name turned into on the host.
struct HostName {
    std::string path;     // the host path (the last name as given when it does not exist)
    bool exists = false;  // the last name was found in its directory
};

// Maps a DOS name (optional drive letter, "\" or "/" separators, "." and "..")
// onto the host. Every directory on the way must exist: otherwise DOS error 3
// (path not found). The last name may be missing; then `exists` is false.
uint16_t Resolve(const std::string& dos_name, HostName& out);

// The host directory of a drive's root (HALVEX_DRIVE_<letter>, default "/"),
// without a trailing slash except for "/" itself. drive: 0 = A:.
std::string DriveRoot(uint8_t drive);

// Which DOS call failed, since DOS reports one host failure differently
// depending on the call (an I/O error on a read is a read fault, on a write a
// write fault).
enum class Call { Open, Read, Write, Other };

// A host errno as the DOS error code a program would get.
uint16_t FromErrno(int error_number, Call call);

}  // namespace pc::dosfs
