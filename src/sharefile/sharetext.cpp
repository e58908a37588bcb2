// Share-aware text files: a text file opened with an explicit DOS access and
// sharing mode, opens that wait out sharing conflicts, whole-file locks, and
// the buffered text layer that reads lines through the record's driver
// entries. Without SHARE the plain read-only open is used and every lock is
// granted without doing anything.
#include "sharefile/sharetext.h"

#include <cstring>
#include <span>
#include <string>

#include "platform/pc.h"
#include "sharefile/dos_text.h"

ShareTextState ShareText;

namespace {

constexpr int kAttempts = 60;
constexpr uint32_t kRetryPause_ms = 1000;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kGeneralFailure = 162;  // critical error 0Ch raised during an open
constexpr uint16_t kFileNotOpen = 103;
constexpr uint8_t kPlainReadMode = 0x00;  // read only, compatibility

uint16_t OpenWithMode(TextFileRecord& file, uint8_t mode) {
    uint16_t handle = 0;
    uint16_t rc = file.State == TextFileState::Output ? pc::DosCreate(file.Name, 0, handle)
                                                      : pc::DosOpen(file.Name, mode, handle);
    if (rc) return rc;
    file.Handle = handle;
    file.CloseEntry = SharedTextClose;
    if (file.State == TextFileState::InOut) {
        if (uint16_t seek = SharedTextSeekEnd(file)) return seek;
        file.State = TextFileState::Output;
    }
    file.InOutEntry = file.State == TextFileState::Input ? SharedTextRead : SharedTextWrite;
    file.FlushEntry = SharedTextFlush;
    file.BufPos = 0;
    file.BufEnd = 0;
    return 0;
}

// The text layer's ordinary disk driver: the same entries, opened with the
// plain read-only mode instead of ShareOpenMode.
uint16_t PlainTextOpen(TextFileRecord& file) { return OpenWithMode(file, kPlainReadMode); }

void Assign(TextFileRecord& file, const String255& name, TextDriverEntry open_entry) {
    file = TextFileRecord{};
    file.Handle = 0xFFFF;
    file.State = TextFileState::Closed;
    file.BufSize = sizeof file.Buffer;
    file.BufPtr = file.Buffer;
    file.OpenEntry = open_entry;
    // A NUL inside the name would silently open a shorter name: such a name
    // is left empty, which no open finds.
    if (std::memchr(name.ch, 0, name.size()) == nullptr) {
        std::memcpy(file.Name, name.ch, name.size());
        file.Name[name.size()] = '\0';
    }
}

// The record as the text reader's source: its buffer, refilled through the
// in/out entry, so a share-aware file is read in calls of the record's
// buffer size. The data ends at a failed refill (its error kept pending) and
// once an error is pending.
struct RecordSource {
    TextFileRecord& file;

    std::span<const uint8_t> Window() {
        if (file.BufPos >= file.BufEnd) {
            if (file.State != TextFileState::Input || !file.InOutEntry || file.PendingError) return {};
            if (uint16_t rc = file.InOutEntry(file)) {
                file.PendingError = rc;
                return {};
            }
        }
        if (file.BufPos >= file.BufEnd) return {};
        return {file.Buffer + file.BufPos, static_cast<std::size_t>(file.BufEnd - file.BufPos)};
    }
    void Take(std::size_t n) { file.BufPos = static_cast<uint16_t>(file.BufPos + n); }
};

}  // namespace

bool ShareInstalled() { return pc::ShareLoaded(); }

void AssignSharedText(TextFileRecord& file, const String255& name) { Assign(file, name, SharedTextOpen); }

uint16_t TextReset(TextFileRecord& file) {
    file.PendingError = 0;
    file.State = TextFileState::Input;
    uint16_t rc = file.OpenEntry ? file.OpenEntry(file) : kFileNotOpen;
    if (rc) file.State = TextFileState::Closed;
    return rc;
}

bool OpenSharedText(TextFileRecord& file, const String255& name, uint16_t access, uint16_t sharing) {
    const String255 copy = name;
    if (!ShareInstalled()) {
        Assign(file, copy, PlainTextOpen);
        return TextReset(file) == 0;
    }
    AssignSharedText(file, copy);
    ShareText.ShareOpenMode = static_cast<uint8_t>((access | sharing) & 0xFF);
    for (int attempt = 1;; ++attempt) {
        uint16_t rc = TextReset(file);
        if (rc == 0) return true;
        if (rc != kAccessDenied && rc != kGeneralFailure) return false;
        pc::Delay(kRetryPause_ms);
        if (attempt == kAttempts) return false;
    }
}

uint16_t LockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
    if (!ShareInstalled()) return 0;
    for (int attempt = 1;; ++attempt) {
        uint16_t rc = pc::DosLockRegion(handle, offset, length);
        if (rc == 0) return 0;
        pc::Delay(kRetryPause_ms);
        if (attempt == kAttempts) return rc;
    }
}

void UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
    if (ShareInstalled()) pc::DosUnlockRegion(handle, offset, length);
}

uint16_t LockWholeFile(TextFileRecord& file) { return LockRegion(file.Handle, 0, kWholeFileLockLength); }
void UnlockWholeFile(TextFileRecord& file) { UnlockRegion(file.Handle, 0, kWholeFileLockLength); }

uint16_t SharedTextOpen(TextFileRecord& file) { return OpenWithMode(file, ShareText.ShareOpenMode); }

uint16_t SharedTextRead(TextFileRecord& file) {
    uint16_t got = 0;
    if (uint16_t rc = pc::DosRead(file.Handle, file.Buffer, file.BufSize, got)) return rc;
    file.BufPos = 0;
    file.BufEnd = got;
    return 0;
}

uint16_t SharedTextWrite(TextFileRecord& file) {
    uint16_t written = 0;
    if (uint16_t rc = pc::DosWrite(file.Handle, file.Buffer, file.BufPos, written)) return rc;
    file.BufPos = 0;
    file.BufEnd = 0;
    return 0;
}

uint16_t SharedTextFlush(TextFileRecord&) { return 0; }

uint16_t SharedTextClose(TextFileRecord& file) {
    uint16_t rc = pc::DosClose(file.Handle);
    file.BufPos = 0;
    file.BufEnd = 0;
    return rc;
}

uint16_t SharedTextSeekEnd(TextFileRecord& file) {
    uint32_t size = 0;
    if (uint16_t rc = pc::DosSeek(file.Handle, 0, 2, size)) return rc;
    uint32_t start = size >= file.BufSize ? size - file.BufSize : 0;
    uint32_t at = 0;
    if (uint16_t rc = pc::DosSeek(file.Handle, static_cast<int32_t>(start), 0, at)) return rc;
    if (uint16_t rc = SharedTextRead(file)) return rc;
    while (file.BufPos < file.BufEnd && file.Buffer[file.BufPos] != kDosCtrlZ) ++file.BufPos;
    if (file.BufPos >= file.BufEnd) return 0;
    // A Ctrl-Z marks the old end of the text: the file is cut there and the
    // appended text follows the last real character.
    if (uint16_t rc = pc::DosSeek(file.Handle, static_cast<int32_t>(start + file.BufPos), 0, at)) return rc;
    file.BufPos = 0;
    return SharedTextWrite(file);
}

String255 TextReadLine(TextFileRecord& file) {
    RecordSource source{file};
    String255 line;
    ReadDosLine(source, line);
    return line;
}

bool TextEof(TextFileRecord& file) {
    RecordSource source{file};
    return PeekDosChar(source) < 0;
}

uint16_t TextClose(TextFileRecord& file) {
    if (file.State == TextFileState::Closed || !file.CloseEntry) return kFileNotOpen;
    if (file.State == TextFileState::Output && file.BufPos > 0 && file.InOutEntry) file.InOutEntry(file);
    uint16_t rc = file.CloseEntry(file);
    file.State = TextFileState::Closed;
    return rc;
}
