// Any bytes as a list file. The DOS text reader, given the bytes in pieces
// that the first input byte chooses, must give exactly the lines of a plain
// "while not end of file: read line" loop over the whole data; every line
// must split into fields that obey the line rules; and, for some inputs, the
// whole menu runs over the bytes as a real list file with a script of keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "sharefile/dos_text.h"
#include "viewer/door_state.h"
#include "viewer/menu.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The DOS text reading, one character at a time: Ctrl-Z or the end of the
// data is the end of the file; a line stops at CR, Ctrl-Z or 255 characters;
// the rest of the line up to its CR, and one LF after that CR, is skipped.
std::vector<std::string> ReferenceLines(std::string_view data) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    auto peek = [&]() -> int { return at < data.size() ? static_cast<uint8_t>(data[at]) : 0x1A; };
    while (peek() != 0x1A) {
        std::string line;
        while (peek() != 0x0D && peek() != 0x1A && line.size() < 255) line += data[at++];
        while (peek() != 0x1A) {
            int c = peek();
            ++at;
            if (c == 0x0D) {
                if (peek() == 0x0A) ++at;
                break;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

int64_t ReferenceLevel(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size()) return 0;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int d = c >= '0' && c <= '9'                 ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
        if (d < 0) return 0;
        value = std::min<int64_t>(value * base + d, 1'000'000'000);
    }
    value = negative ? -value : value;
    return std::clamp<int64_t>(value, -32768, 32767);
}

void CheckFields(const std::string& line) {
    ListLine parsed = ParseListLine(String255(line));
    std::size_t first = line.find(',');
    if (first == std::string::npos) {
        Check(parsed.Name.empty() && parsed.Description.empty());
        Check(parsed.Level == ReferenceLevel(line));
        return;
    }
    Check(parsed.Name == std::string_view(line).substr(0, first));
    std::size_t second = line.find(',', first + 1);
    if (second == std::string::npos) {
        Check(parsed.Description.empty());
        Check(parsed.Level == ReferenceLevel(std::string_view(line).substr(first + 1)));
        return;
    }
    std::string_view description = std::string_view(line).substr(first + 1, second - first - 1);
    Check(parsed.Description == description.substr(0, 50));
    Check(parsed.Level == ReferenceLevel(std::string_view(line).substr(second + 1)));
}

// The menu over the bytes as CATEGORY.DAT, with moves from the input.
void RunMenu(const uint8_t* data, std::size_t size, uint8_t keys_seed) {
    // A DOS name from the root of C:, which is the host's root by default.
    static std::string path;
    if (path.empty()) {
        char pattern[] = "/tmp/halvex-fuzz-listfile-XXXXXX";
        path = std::string(mkdtemp(pattern)) + "/LIST.LST";
    }
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(data, 1, size, f);
    fclose(f);
    pc::test::Options options;
    options.touch_advance_ns = 0;
    pc::test::Boot(options);
    ResetDoorState();
    DoorSession.SecurityLevel = static_cast<int16_t>(keys_seed * 131 - 16000);
    DoorSession.AnsiEnabled = 1;
    pc::ConWindow(1, 1, 80, 23);
    std::string keys;
    for (int i = 0; i < 40; ++i) keys += ((keys_seed >> (i % 8)) & 1) ? '2' : '8';
    keys += (keys_seed & 0x40) ? "\r" : "\x1b";
    pc::test::PushKeys(keys);
    String255 result;
    int code = pc::test::Run([&] { result = SelectFromList(String255(path), "Fuzz"); });
    Check(code == 0);
    Check(pc::ConWhereY() >= 1 && pc::ConWhereY() <= 23);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    const std::size_t piece = (mode & 0x1F) + 1;
    std::string_view whole(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> lines;
    DosTextBytes source{data, size, piece};
    String255 line;
    while (ReadDosLine(source, line)) lines.push_back(line.str());
    Check(lines == ReferenceLines(whole));
    for (const std::string& text : lines) CheckFields(text);

    if (mode & 0x80) RunMenu(data, size, static_cast<uint8_t>(mode * 7 + size));
    return 0;
}
