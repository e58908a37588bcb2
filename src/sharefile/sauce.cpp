/*
 * Turns the last 128 bytes of a picture file into a SauceRecord, or into nothing when they are no
 * such record. The file's bytes come either from memory or from an open DOS handle, and both ways
 * end in ParseSauceRecord, which alone decides what counts as a record. It copies text through
 * Field and builds numbers from single bytes, so the result keeps no view into the caller's
 * buffer.
 */
#include "sharefile/sauce.h"

#include "platform/pc.h"

namespace {

// Offsets of the record's fields.
constexpr std::size_t kTitleAt = 7, kTitleBytes = 35;
constexpr std::size_t kAuthorAt = 42, kAuthorBytes = 20;
constexpr std::size_t kGroupAt = 62, kGroupBytes = 20;
constexpr std::size_t kDateAt = 82, kDateBytes = 8;
constexpr std::size_t kFileSizeAt = 90;
constexpr std::size_t kDataTypeAt = 94, kFileTypeAt = 95;
constexpr std::size_t kTInfo1At = 96, kTInfo2At = 98, kTInfo3At = 100, kTInfo4At = 102;
constexpr std::size_t kCommentsAt = 104, kTFlagsAt = 105;
// The fields lie end to end, and this last one must close the record exactly: 106 + 22 = 128.
constexpr std::size_t kTInfoSAt = 106, kTInfoSBytes = 22;

// Blanks in front are kept, and a field of nothing but padding comes out empty.
std::string Field(std::string_view record, std::size_t at, std::size_t bytes) {
    std::string_view field = record.substr(at, bytes);
    // A NUL pads the field out as blanks do; what follows the first NUL is
    // whatever the editor's buffer held.
    if (const std::size_t nul = field.find('\0'); nul != std::string_view::npos) field = field.substr(0, nul);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    return std::string(field);
}

// The cast comes before any widening: where char is signed, a byte of 0xFF would otherwise become
// -1 and fill the upper bits of a Word.
uint8_t Byte(std::string_view record, std::size_t at) { return static_cast<uint8_t>(record[at]); }

// Low byte first: 0x50 0x00 gives 80, 0x00 0x01 gives 256.
uint16_t Word(std::string_view record, std::size_t at) {
    return static_cast<uint16_t>(Byte(record, at) | Byte(record, at + 1) << 8);
}

uint32_t DoubleWord(std::string_view record, std::size_t at) {
    return static_cast<uint32_t>(Word(record, at)) | static_cast<uint32_t>(Word(record, at + 2)) << 16;
}

}  // namespace

bool SauceRecord::AsksForOtherFont() const {
    if (!IsCharacter() || font.empty()) return false;
    // Searching from position 0 only makes this a prefix test, so "IBM VGA50" passes as the door's
    // font.
    return font.rfind("IBM VGA", 0) != 0;
}

std::optional<SauceRecord> ParseSauceRecord(std::string_view record) {
    // The size test keeps every fixed offset below inside the record.
    if (record.size() != kSauceRecordBytes || record.substr(0, 7) != "SAUCE00") return std::nullopt;
    SauceRecord sauce;
    sauce.title = Field(record, kTitleAt, kTitleBytes);
    sauce.author = Field(record, kAuthorAt, kAuthorBytes);
    sauce.group = Field(record, kGroupAt, kGroupBytes);
    sauce.date = Field(record, kDateAt, kDateBytes);
    sauce.file_size = DoubleWord(record, kFileSizeAt);
    sauce.data_type = Byte(record, kDataTypeAt);
    sauce.file_type = Byte(record, kFileTypeAt);
    sauce.tinfo1 = Word(record, kTInfo1At);
    sauce.tinfo2 = Word(record, kTInfo2At);
    sauce.tinfo3 = Word(record, kTInfo3At);
    sauce.tinfo4 = Word(record, kTInfo4At);
    sauce.comment_lines = Byte(record, kCommentsAt);
    sauce.tflags = Byte(record, kTFlagsAt);
    sauce.font = Field(record, kTInfoSAt, kTInfoSBytes);
    return sauce;
}

std::optional<SauceRecord> FindSauceRecord(std::string_view file_bytes) {
    if (file_bytes.size() < kSauceRecordBytes) return std::nullopt;
    return ParseSauceRecord(file_bytes.substr(file_bytes.size() - kSauceRecordBytes));
}

std::optional<SauceRecord> ReadSauceRecord(uint16_t handle) {
    uint32_t was_at = 0;
    // A move of 0 from the current position only reports where the handle stands.
    if (pc::DosSeek(handle, 0, 1, was_at) != pc::dos::kOk) return std::nullopt;
    std::optional<SauceRecord> sauce;
    uint32_t end = 0;
    // A shorter file has no room for a record, and the seek back from its end would land before
    // its start.
    if (pc::DosSeek(handle, 0, 2, end) == pc::dos::kOk && end >= kSauceRecordBytes) {
        char record[kSauceRecordBytes];
        uint32_t at = 0;
        uint16_t got = 0;
        if (pc::DosSeek(handle, -static_cast<int32_t>(kSauceRecordBytes), 2, at) == pc::dos::kOk &&
            pc::DosRead(handle, record, kSauceRecordBytes, got) == pc::dos::kOk && got == kSauceRecordBytes) {
            sauce = ParseSauceRecord(std::string_view(record, kSauceRecordBytes));
        }
    }
    uint32_t back = 0;
    // Reached with or without a record; the one earlier return comes before the handle has moved.
    pc::DosSeek(handle, static_cast<int32_t>(was_at), 0, back);
    return sauce;
}
