// Whether a named file is there to be read: an open for reading and a close.
// The open asks for read access only, so a read-only file passes, and denies
// nothing, so the test fails only when another handle forbids reading. A
// directory is no file (DOS refuses to open it). The open mode of the share
// layer (ShareOpenMode) is not touched.
#include "sharefile/fileexists.h"

#include "platform/pc.h"

namespace {
constexpr uint8_t kReadDenyNone = 0x40;
}

bool FileExists(const String255& name) {
    if (name.empty()) return false;
    uint16_t handle = 0;
    if (pc::DosOpen(name.str(), kReadDenyNone, handle) != pc::dos::kOk) return false;
    pc::DosClose(handle);
    return true;
}
