// The configuration and drop files' text reading (see setup_text.h).
#include "door/session/setup_text.h"

#include <string>

#include "platform/pc.h"

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCtrlZ = 26;
constexpr int kEnd = -1;
constexpr std::size_t kLongestNumberRun = 255;
// How far ahead a file is searched for a CR before it is taken as a Unix
// file. Configuration and drop files are a few kilobytes; the limit only
// keeps a huge file named by mistake from being read twice over.
constexpr uint32_t kCrScanLimit_bytes = 1u << 20;

bool Refill(SetupTextFile& file) {
    if (file.AtEnd || file.Error || !file.Open) return false;
    uint16_t got = 0;
    uint16_t rc = pc::DosRead(file.Handle, file.Buffer, sizeof file.Buffer, got);
    if (rc) file.Error = rc;
    if (rc || got == 0) {
        file.AtEnd = true;
        return false;
    }
    file.BufPos = 0;
    file.BufEnd = got;
    return true;
}

// The next character, or kEnd at Ctrl-Z (which is never passed) and at the
// end of the data.
int Peek(SetupTextFile& file) {
    if (file.BufPos >= file.BufEnd && !Refill(file)) return kEnd;
    uint8_t c = file.Buffer[file.BufPos];
    if (c == kCtrlZ) {
        file.AtEnd = true;
        return kEnd;
    }
    return c;
}

void Advance(SetupTextFile& file) { ++file.BufPos; }

// Looks ahead for a CR before the end of the text, then starts again from
// the beginning.
uint16_t ScanForCr(SetupTextFile& file) {
    bool cr = false;
    for (uint32_t scanned = 0; scanned < kCrScanLimit_bytes; scanned += sizeof file.Buffer) {
        uint16_t got = 0;
        if (uint16_t rc = pc::DosRead(file.Handle, file.Buffer, sizeof file.Buffer, got)) return rc;
        if (got == 0) break;
        bool stop = false;
        for (uint16_t i = 0; i < got && !stop; ++i) {
            if (file.Buffer[i] == kCr) cr = stop = true;
            if (file.Buffer[i] == kCtrlZ) stop = true;
        }
        if (stop) break;
    }
    file.LfEndsLines = !cr;
    uint32_t at = 0;
    return pc::DosSeek(file.Handle, 0, 0, at);
}

// Reads to the end of the line, keeping at most 255 characters in `line`
// when it is given, and consumes the line end.
void ReadRestOfLine(SetupTextFile& file, String255* line) {
    for (;;) {
        int c = Peek(file);
        if (c == kEnd) return;
        Advance(file);
        if (file.LfEndsLines ? c == kLf : c == kCr) {
            if (c == kCr && Peek(file) == kLf) Advance(file);
            return;
        }
        if (line && line->size() < 255) *line += static_cast<char>(c);
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseSetupNumber(const char* text, std::size_t length, int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i < length && text[i] == '$') {
        ++i;
        std::size_t digits = length - i;
        if (digits == 0 || digits > 8) return false;
        uint32_t u = 0;
        for (; i < length; ++i) {
            int d = HexDigit(text[i]);
            if (d < 0) return false;
            u = (u << 4) | static_cast<uint32_t>(d);
        }
        if (negative) u = 0u - u;
        value = static_cast<int32_t>(u);
        return true;
    }
    if (i == length) return false;
    int64_t magnitude = 0;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > 2147483648LL) return false;
    }
    int64_t v = negative ? -magnitude : magnitude;
    if (v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

uint16_t OpenSetupText(SetupTextFile& file, const std::string& name) {
    file = SetupTextFile{};
    uint16_t handle = 0;
    if (uint16_t rc = pc::DosOpen(name, 0x00, handle)) return rc;
    file.Handle = handle;
    file.Open = true;
    if (uint16_t rc = ScanForCr(file)) file.Error = rc;
    return 0;
}

String255 ReadSetupLine(SetupTextFile& file) {
    String255 line;
    if (file.Error) return line;
    ReadRestOfLine(file, &line);
    return line;
}

void SkipSetupLines(SetupTextFile& file, int count) {
    for (int i = 0; i < count; ++i)
        if (!file.Error) ReadRestOfLine(file, nullptr);
}

int32_t ReadSetupNumber(SetupTextFile& file) {
    if (file.Error) return 0;
    int c;
    while ((c = Peek(file)) != kEnd && c <= 32) Advance(file);
    if (c == kEnd) return 0;
    std::string run;
    bool too_long = false;
    while ((c = Peek(file)) != kEnd && c > 32) {
        if (run.size() < kLongestNumberRun)
            run.push_back(static_cast<char>(c));
        else
            too_long = true;
        Advance(file);
    }
    ReadRestOfLine(file, nullptr);
    int32_t value = 0;
    if (too_long || !ParseSetupNumber(run.data(), run.size(), value)) {
        if (!file.Error) file.Error = kInvalidNumber;
        return 0;
    }
    return value;
}

uint16_t CloseSetupText(SetupTextFile& file) {
    if (!file.Open) return 0;
    file.Open = false;
    return pc::DosClose(file.Handle);
}
