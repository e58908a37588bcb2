// STUB: the DOS file services; replaced by the DOS file services work.
#include "platform/machine.h"

namespace pc {
// With every open and create refused, no handle is ever given out, and the reference argument
// stays unwritten.
uint16_t DosOpen(const std::string&, uint8_t, uint16_t&) { return dos::kFileNotFound; }
uint16_t DosCreate(const std::string&, uint8_t, uint16_t&) { return dos::kPathNotFound; }
// The count is zeroed before the error returns, so a caller that looks only at n sees no bytes
// moved.
uint16_t DosRead(uint16_t, void*, uint16_t, uint16_t& n) { n = 0; return dos::kInvalidHandle; }
uint16_t DosWrite(uint16_t, const void*, uint16_t, uint16_t& n) { n = 0; return dos::kInvalidHandle; }
uint16_t DosSeek(uint16_t, int32_t, uint8_t, uint32_t&) { return dos::kInvalidHandle; }
uint16_t DosClose(uint16_t) { return dos::kInvalidHandle; }
uint16_t DosLockRegion(uint16_t, uint32_t, uint32_t) { return dos::kInvalidHandle; }
uint16_t DosUnlockRegion(uint16_t, uint32_t, uint32_t) { return dos::kInvalidHandle; }
// 18 is DOS's "no more files", so a search ends as an empty one would.
uint16_t DosFindFirst(const std::string&, uint8_t, DosSearchRec&) { return 18; }
// Drives count from 0 = A:, so 2 is C:, matching the "C:\" that DosGetCurDir gives.
uint8_t DosGetDrive() { return 2; }
void DosSetDrive(uint8_t) {}
uint16_t DosGetCurDir(uint8_t, std::string& path) { path = "C:\\"; return 0; }
uint16_t DosChDir(const std::string&) { return 0; }
std::string DosGetEnv(const std::string& name) { return detail::CurrentHost().GetEnv(name); }
uint16_t DosExec(const std::string& program, const std::string& tail) {
    return detail::CurrentHost().RunProgram(program, tail);
}
// The comparison is exact: "off" unloads SHARE, while "OFF" or an unset variable leaves it loaded.
bool ShareLoaded() { return detail::CurrentHost().GetEnv("HALVEX_SHARE") != "off"; }
}  // namespace pc
