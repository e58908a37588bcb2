// The configuration and drop files' text reading (see setup_text.h).
#include "door/session/setup_text.h"

#include <span>
#include <string>

#include "platform/pc.h"
#include "sharefile/dos_text.h"

namespace {

constexpr std::size_t kLongestNumberRun = 255;

// The file as the text reader's source: its buffer, refilled from the
// handle. A read error is latched and ends the data.
struct SetupSource {
    // Position, buffered bytes and errors live in the file, so each call can build a new
    // SetupSource and carry on where the last one stopped.
    SetupTextFile& file;

    std::span<const uint8_t> Window() {
        // An empty window means the data has ended, whether by end of file, a read error or a file
        // that is not open.
        if (file.BufPos >= file.BufEnd && !Refill()) return {};
        return {file.Buffer + file.BufPos, static_cast<std::size_t>(file.BufEnd - file.BufPos)};
    }
    void Take(std::size_t n) { file.BufPos = static_cast<uint16_t>(file.BufPos + n); }

private:
    bool Refill() {
        if (file.AtEnd || file.Error || !file.Open) return false;
        uint16_t got = 0;
        uint16_t rc = pc::DosRead(file.Handle, file.Buffer, sizeof file.Buffer, got);
        if (rc) file.Error = rc;
        if (rc || got == 0) {
            // A failed read also sets AtEnd, so the handle is not read again after either ending.
            file.AtEnd = true;
            return false;
        }
        file.BufPos = 0;
        file.BufEnd = got;
        return true;
    }
};

// Reads to the end of the line, keeping at most 255 characters in `line`
// when it is given, and takes the line end.
void ReadRestOfLine(SetupTextFile& file, String255* line) {
    SetupSource source{file};
    if (line)
        ReadDosLine(source, *line, file.LineEnd);
    else
        ReadDosLine(
            source, [](const uint8_t*, std::size_t) {}, file.LineEnd);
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
        // Eight digits fill 32 bits exactly, so the shifts below lose nothing: $FFFFFFFF is
        // accepted and becomes -1.
        if (digits == 0 || digits > 8) return false;
        uint32_t u = 0;
        for (; i < length; ++i) {
            int d = HexDigit(text[i]);
            if (d < 0) return false;
            u = (u << 4) | static_cast<uint32_t>(d);
        }
        // Negating while unsigned wraps instead of overflowing: -$1 becomes 0xFFFFFFFF, which is
        // -1.
        if (negative) u = 0u - u;
        value = static_cast<int32_t>(u);
        return true;
    }
    if (i == length) return false;
    int64_t magnitude = 0;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        magnitude = magnitude * 10 + (text[i] - '0');
        // The limit is one above INT32_MAX so that -2147483648 passes; the check after the loop
        // refuses the same magnitude without a minus. Stopping here also keeps a long run of
        // digits from overflowing the 64-bit sum.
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
    // A failure here is latched, not returned: the caller gets 0, reads then yield nothing, and
    // the handle still has to be closed. The buffer is only work space for this call, since BufPos
    // and BufEnd are both 0 and the first Window call refills it.
    if (uint16_t rc = DosLineEndOf(handle, file.Buffer, sizeof file.Buffer, file.LineEnd)) file.Error = rc;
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
    SetupSource source{file};
    int c;
    while ((c = PeekDosChar(source)) >= 0 && c <= 32) source.Take(1);
    if (c < 0) return 0;
    std::string run;
    bool too_long = false;
    while ((c = PeekDosChar(source)) > 32) {
        // Characters past the limit are still taken, so the reader moves on, but the number is
        // then refused rather than cut short.
        if (run.size() < kLongestNumberRun)
            run.push_back(static_cast<char>(c));
        else
            too_long = true;
        source.Take(1);
    }
    // Taking the rest of the line makes the next read start on a fresh one: "12 abc" gives 12 and
    // drops "abc".
    ReadRestOfLine(file, nullptr);
    int32_t value = 0;
    if (too_long || !ParseSetupNumber(run.data(), run.size(), value)) {
        // An earlier DOS read error is kept, as it is the cause of the broken number.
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
