// Reading a DOS handle in pieces, and which line end a set-up file uses
// (see dos_text.h).
#include "sharefile/dos_text.h"

#include "platform/pc.h"

namespace {
// How far ahead a file is searched for a CR before it is taken as a Unix
// file. Configuration and drop files are a few kilobytes; the limit only
// keeps a huge file named by mistake from being read twice over.
constexpr uint32_t kCrScanLimit_bytes = 1u << 20;
}  // namespace

uint16_t DosLineEndOf(uint16_t handle, uint8_t* buffer, uint16_t buffer_bytes, uint8_t& line_end) {
    bool cr = false;
    for (uint32_t scanned = 0; scanned < kCrScanLimit_bytes; scanned += buffer_bytes) {
        uint16_t got = 0;
        if (uint16_t rc = pc::DosRead(handle, buffer, buffer_bytes, got)) return rc;
        if (got == 0) break;
        bool stop = false;
        for (uint16_t i = 0; i < got && !stop; ++i) {
            if (buffer[i] == kDosCr) cr = stop = true;
            if (buffer[i] == kDosCtrlZ) stop = true;
        }
        if (stop) break;
    }
    line_end = cr ? kDosCr : kDosLf;
    uint32_t at = 0;
    return pc::DosSeek(handle, 0, 0, at);
}

std::size_t DosHandleRead::operator()(uint8_t* into, std::size_t capacity) const {
    uint16_t got = 0;
    const uint16_t rc = pc::DosRead(handle, into, static_cast<uint16_t>(capacity), got);
    if (error) *error = rc;
    return rc == pc::dos::kOk ? got : 0;
}

std::size_t DosFileSizeAtOpen(uint16_t handle, uint16_t* seek_error) {
    constexpr uint8_t kFromStart = 0, kFromEnd = 2;
    uint32_t size = 0, start = 0;
    if (pc::DosSeek(handle, 0, kFromEnd, size) != pc::dos::kOk) size = 0;
    const uint16_t back = pc::DosSeek(handle, 0, kFromStart, start);
    if (seek_error) *seek_error = back;
    return size > 0 ? size : kDosTextPieceBytes;
}
