// Any bytes from a caller while the door waits for its terminal's answers:
// the cursor reports are taken out the same way however the reads split
// the bytes (the first input byte picks the split), and exactly as a plain
// scan of the whole finds them; every other byte is kept, in order; no more
// than the two reports asked for are taken. After the wait, bytes are never
// held back: each call gives back all that is not a whole report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/line/terminal_probe.h"

namespace {

using pc::line::CursorReports;

void Check(bool ok) {
    if (!ok) std::abort();
}

struct Found {
    std::string keys;
    std::vector<CursorReports::Position> reports;
    bool operator==(const Found& other) const {
        if (keys != other.keys || reports.size() != other.reports.size()) return false;
        for (std::size_t i = 0; i < reports.size(); ++i)
            if (reports[i].row != other.reports[i].row || reports[i].column != other.reports[i].column) return false;
        return true;
    }
};

// ESC "[" digits ";" digits "R" at `at`, each number one to four digits.
bool ReportAt(const std::string& s, std::size_t at, std::size_t& end, CursorReports::Position& p) {
    std::size_t i = at + 1;
    if (i >= s.size() || s[i] != '[') return false;
    uint32_t* numbers[2] = {&p.row, &p.column};
    const char after[2] = {';', 'R'};
    for (int n = 0; n < 2; ++n) {
        ++i;
        *numbers[n] = 0;
        int digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 4) {
            *numbers[n] = *numbers[n] * 10 + static_cast<uint32_t>(s[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || i >= s.size() || s[i] != after[n]) return false;
    }
    end = i + 1;
    return true;
}

// The reports (no more than `most`) and the other bytes of s, by a plain scan.
Found Scanned(const std::string& s, std::size_t most = CursorReports::kAsked) {
    Found f;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t end = 0;
        CursorReports::Position p;
        if (s[i] == '\x1b' && f.reports.size() < most && ReportAt(s, i, end, p)) {
            f.reports.push_back(p);
            i = end;
            continue;
        }
        f.keys += s[i++];
    }
    return f;
}

Found Fed(const std::string& s, std::size_t piece) {
    CursorReports reports;
    std::vector<uint8_t> keys;
    const auto* data = reinterpret_cast<const uint8_t*>(s.data());
    for (std::size_t at = 0; at < s.size(); at += piece) reports.Take(data + at, std::min(piece, s.size() - at), keys);
    reports.Release(keys);
    Found f{std::string(keys.begin(), keys.end()), {}};
    for (int i = 0; i < reports.Count(); ++i) f.reports.push_back(reports.At(i));
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 16 + 1;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const Found whole = Fed(bytes, bytes.size() + 1);
    Check(whole == Scanned(bytes));
    Check(Fed(bytes, piece) == whole);
    Check(whole.reports.size() <= CursorReports::kAsked);

    // After the wait: each call takes out the whole reports in it, up to
    // the two asked for in all, and gives back every other byte at once.
    CursorReports late;
    std::vector<uint8_t> keys;
    late.Release(keys);
    const auto* rest = reinterpret_cast<const uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        const int count_before = late.Count();
        keys.clear();
        late.Take(rest + at, n, keys);
        const Found one = Scanned(bytes.substr(at, n), static_cast<std::size_t>(CursorReports::kAsked - count_before));
        Check(std::string(keys.begin(), keys.end()) == one.keys);
        Check(static_cast<std::size_t>(late.Count() - count_before) == one.reports.size());
    }
    return 0;
}
