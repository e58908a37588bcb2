// PCBOARD.SYS with USERS: a 128-byte binary record about the call and the
// caller's 400-byte record in the board's user file. Both files are read in
// full before any field of DoorSession is stored, so a failure leaves the
// session untouched.
#include <cstring>

#include "door/session/config.h"
#include "door/session/dropfiles.h"
#include "door/session/session.h"
#include "door/session/text_drop_file.h"
#include "platform/pc.h"
#include "sharefile/fileexists.h"

namespace {

constexpr uint16_t kPcboardRecordBytes = 128;
constexpr uint16_t kUsersRecordBytes = 400;
// Read and write access, compatibility sharing, as the board's own tools
// open these files.
constexpr uint8_t kReadWriteCompatibility = 0x02;

// PCBOARD.SYS offsets.
constexpr std::size_t kGraphicsAt = 11;
constexpr std::size_t kSpeedAt = 18, kSpeedWidth = 5;
constexpr std::size_t kRecordNumberAt = 23;
constexpr std::size_t kNameAt = 84, kNameWidth = 25;
constexpr std::size_t kMinutesAt = 109;
constexpr std::size_t kPortAt = 125;
// USERS offsets.
constexpr std::size_t kCityAt = 25, kCityWidth = 24;
constexpr std::size_t kPhoneAt = 61, kPhoneWidth = 13;
constexpr std::size_t kSecurityAt = 107;

int16_t Int16At(const uint8_t* bytes, std::size_t at) {
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
}

String255 TrimmedField(const uint8_t* bytes, std::size_t at, std::size_t width) {
    String255 text;
    text.Assign(reinterpret_cast<const char*>(bytes + at), width);
    TrimSpaces(text);
    return text;
}

// Reads one record of `count` bytes at `position` (or from the start when
// position is negative, meaning no seek) and closes the file; false on any
// failure, a short read included.
bool ReadRecord(uint16_t handle, int32_t position, uint8_t* buffer, uint16_t count, bool seek) {
    bool ok = true;
    if (seek) {
        uint32_t at = 0;
        ok = pc::DosSeek(handle, position, 0, at) == pc::dos::kOk;
    }
    uint16_t got = 0;
    if (ok) ok = pc::DosRead(handle, buffer, count, got) == pc::dos::kOk && got == count;
    if (pc::DosClose(handle) != pc::dos::kOk) ok = false;
    return ok;
}

}  // namespace

void TrimSpaces(String255& text) {
    std::size_t start = 0, end = text.size();
    while (start < end && text[start] == ' ') ++start;
    while (end > start && text[end - 1] == ' ') --end;
    String255 trimmed;
    trimmed.Assign(reinterpret_cast<const char*>(text.ch) + start, end - start);
    text = trimmed;
}

void ReadPcboard() {
    const String255 shown = UpperString(DoorSession.DropPath);
    const String255 pcboard_name = DoorSession.DropPath + "pcboard.sys";
    if (!FileExists(pcboard_name)) FatalSetupError(String255("\xFE ERROR: ") + shown + "PCBOARD.SYS not found!");
    if (!FileExists(DoorSession.DropPath + "USERS"))
        FatalSetupError(String255("\xFE ERROR: ") + shown + "USERS not found!");

    uint16_t handle = 0;
    if (pc::DosOpen(pcboard_name.str(), kReadWriteCompatibility, handle) != pc::dos::kOk)
        FatalSetupError(String255("\xFE ERROR opening file:  ") + shown + "PCBOARD.SYS!");
    uint8_t call[kPcboardRecordBytes] = {};
    if (!ReadRecord(handle, 0, call, kPcboardRecordBytes, false))
        FatalSetupError(String255("\xFE ERROR reading from file: ") + shown + "PCBOARD.SYS!");

    if (pc::DosOpen((DoorSession.DropPath + "users").str(), kReadWriteCompatibility, handle) != pc::dos::kOk)
        FatalSetupError(String255("\xFE ERROR opening file:  ") + shown + "USERS!");
    // Record numbers count from 1; 0 or less lands before the file's start,
    // where the DOS file pointer wraps and nothing can be read.
    int32_t record = Int16At(call, kRecordNumberAt);
    int32_t position = static_cast<int32_t>(static_cast<uint32_t>(record - 1) * kUsersRecordBytes);
    uint8_t user[kUsersRecordBytes] = {};
    bool ok = record >= 1 && ReadRecord(handle, position, user, kUsersRecordBytes, true);
    if (record < 1) pc::DosClose(handle);
    if (!ok) FatalSetupError(String255("\xFE ERROR reading from file: ") + shown + "USERS!");

    DoorSession.ComPort = static_cast<int16_t>(call[kPortAt] - '0');
    DoorSession.BaudRate = NumberOrZero(TrimmedField(call, kSpeedAt, kSpeedWidth));
    DoorSession.UserName = TrimmedField(call, kNameAt, kNameWidth);
    DoorSession.UserCity = TrimmedField(user, kCityAt, kCityWidth);
    DoorSession.AnsiEnabled = call[kGraphicsAt] == 'Y';
    DoorSession.SecurityLevel = user[kSecurityAt];
    DoorSession.MinutesLeft = Int16At(call, kMinutesAt);
    DoorSession.UserPhone = TrimmedField(user, kPhoneAt, kPhoneWidth);
}
