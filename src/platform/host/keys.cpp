// Terminal key sequences to PC keys (see keys.h for the families covered).
#include "platform/host/keys.h"

#include "common/cp437.h"

namespace pc::host {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr std::size_t kLongestSequence = 32;  // anything longer is noise

// Scan codes of the US keyboard's keys for the ASCII characters they type.
constexpr uint8_t AsciiScan(uint8_t c) {
    constexpr const char* rows[] = {
        "1234567890-=",  // 02h-0Dh
        "qwertyuiop[]",  // 10h-1Bh
        "asdfghjkl;'`",  // 1Eh-29h
        "\\zxcvbnm,./",  // 2Bh-35h
    };
    constexpr const char* shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
    constexpr uint8_t first_scan[] = {0x02, 0x10, 0x1E, 0x2B};
    if (c == ' ') return 0x39;
    for (int r = 0; r < 4; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == c || shifted[r][i] == c) return static_cast<uint8_t>(first_scan[r] + i);
    return 0;
}

// The PC's codes for one extended key, plain and with each modifier.
struct Extended {
    uint8_t normal, shift, ctrl, alt;
};
constexpr Extended kFunctionKeys[12] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};
constexpr Extended kHome{0x47, 0x47, 0x77, 0x97}, kUp{0x48, 0x48, 0x8D, 0x98}, kPgUp{0x49, 0x49, 0x84, 0x99},
    kLeft{0x4B, 0x4B, 0x73, 0x9B}, kRight{0x4D, 0x4D, 0x74, 0x9D}, kEnd{0x4F, 0x4F, 0x75, 0x9F},
    kDown{0x50, 0x50, 0x91, 0xA0}, kPgDn{0x51, 0x51, 0x76, 0xA1}, kIns{0x52, 0x52, 0x92, 0xA2},
    kDel{0x53, 0x53, 0x93, 0xA3};

// xterm's modifier parameter is 1 + (shift 1, alt 2, ctrl 4); Alt wins over
// Ctrl over Shift where the PC has no code for the combination.
PcKey WithModifiers(const Extended& key, int modifier_parameter) {
    int bits = modifier_parameter > 1 ? modifier_parameter - 1 : 0;
    uint8_t scan = key.normal;
    if (bits & 2)
        scan = key.alt;
    else if (bits & 4)
        scan = key.ctrl;
    else if (bits & 1)
        scan = key.shift;
    return {0, scan};
}

// Alt with a key typed as ESC and the key; {0, 0} when the PC has no Alt
// code for it.
PcKey AltKey(uint8_t b) {
    uint8_t lower = (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 32) : b;
    if (lower >= 'a' && lower <= 'z') return {0, AsciiScan(lower)};
    if (b >= '1' && b <= '9') return {0, static_cast<uint8_t>(0x78 + (b - '1'))};
    if (b == '0') return {0, 0x81};
    if (b == '-') return {0, 0x82};
    if (b == '=') return {0, 0x83};
    if (b == 0x7F || b == 0x08) return {0, 0x0E};
    if (b == '\r') return {0, 0x1C};
    return {0, 0};
}

struct Params {
    int first = 1;
    int second = 1;
};
Params ParseParams(const std::string& text) {
    Params p;
    int value = 0, index = 0;
    bool have = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > 9999) value = 9999;
            have = true;
        } else if (c == ';') {
            if (index == 0 && have) p.first = value;
            if (index == 1 && have) p.second = value;
            ++index;
            value = 0;
            have = false;
        }
    }
    if (index == 0 && have) p.first = value;
    if (index == 1 && have) p.second = value;
    return p;
}

// ESC [ n ~ and ESC [ n ; m ~.
bool TildeKey(int n, int modifiers, PcKey& key) {
    const Extended* k = nullptr;
    switch (n) {
    case 1:
    case 7: k = &kHome; break;
    case 2: k = &kIns; break;
    case 3: k = &kDel; break;
    case 4:
    case 8: k = &kEnd; break;
    case 5: k = &kPgUp; break;
    case 6: k = &kPgDn; break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: k = &kFunctionKeys[n - 11]; break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: k = &kFunctionKeys[n - 12]; break;
    case 23:
    case 24: k = &kFunctionKeys[n - 13]; break;
    default: return false;
    }
    key = WithModifiers(*k, modifiers);
    return true;
}

// The final letter shared by CSI and SS3 forms: arrows, Home, End, F1-F4.
bool LetterKey(char final_byte, int modifiers, PcKey& key) {
    const Extended* k = nullptr;
    switch (final_byte) {
    case 'A': k = &kUp; break;
    case 'B': k = &kDown; break;
    case 'C': k = &kRight; break;
    case 'D': k = &kLeft; break;
    case 'H': k = &kHome; break;
    case 'F': k = &kEnd; break;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': k = &kFunctionKeys[final_byte - 'P']; break;
    default: return false;
    }
    key = WithModifiers(*k, modifiers);
    return true;
}

// The keypad in application mode (ESC O p .. y and friends) types its
// characters.
bool KeypadKey(char final_byte, PcKey& key) {
    const char* from = "pqrstuvwxyjklmnoX";
    const char* to = "0123456789*+,-./=";
    for (int i = 0; from[i]; ++i)
        if (from[i] == final_byte) {
            key = PcKeyForByte(static_cast<uint8_t>(to[i]));
            return true;
        }
    if (final_byte == 'M') {
        key = PcKeyForByte('\r');
        return true;
    }
    return false;
}

}  // namespace

PcKey PcKeyForByte(uint8_t b) {
    switch (b) {
    case 0: return {0, 0x03};  // Ctrl-@ / Ctrl-Space: the PC's Ctrl-2
    case 8:
    case 0x7F: return {8, 0x0E};
    case 9: return {9, 0x0F};
    case 10: return {10, 0x24};
    case 13: return {13, 0x1C};
    case kEsc: return {kEsc, 0x01};
    case 0x1C: return {0x1C, 0x2B};
    case 0x1D: return {0x1D, 0x1B};
    case 0x1E: return {0x1E, 0x07};
    case 0x1F: return {0x1F, 0x0C};
    default: break;
    }
    if (b >= 1 && b <= 26) return {b, AsciiScan(static_cast<uint8_t>('a' + b - 1))};
    if (b < 0x80) return {b, AsciiScan(b)};
    return {b, 0};
}

void KeyDecoder::Feed(const uint8_t* bytes, std::size_t count, uint64_t now_ns, std::vector<PcKey>& keys) {
    // What is still pending from an earlier read has timed out if it waited
    // longer than the timeout: the new bytes are not part of it.
    Expire(now_ns, keys);
    for (std::size_t i = 0; i < count; ++i) {
        if (pending_.empty() && bytes[i] == kEsc) pending_since_ns_ = now_ns;
        FeedByte(bytes[i], keys);
        if (pending_.size() == 1 && bytes[i] == kEsc) pending_since_ns_ = now_ns;
    }
}

void KeyDecoder::Expire(uint64_t now_ns, std::vector<PcKey>& keys) {
    if (!pending_.empty() && now_ns - pending_since_ns_ >= kEscapeTimeoutNs) Flush(keys);
}

uint64_t KeyDecoder::DeadlineNs() const { return pending_.empty() ? UINT64_MAX : pending_since_ns_ + kEscapeTimeoutNs; }

void KeyDecoder::Reset() {
    pending_.clear();
    utf8_left_ = 0;
}

void KeyDecoder::Flush(std::vector<PcKey>& keys) {
    std::string what = pending_;
    pending_.clear();
    if (what.size() == 1) {
        keys.push_back(PcKeyForByte(kEsc));
    } else if (what == "\x1b[") {
        keys.push_back(PcKeyForByte(kEsc));
        keys.push_back(PcKeyForByte('['));
    } else if (what == "\x1bO") {
        keys.push_back(AltKey('O'));
    }
    // A longer unfinished sequence is noise from the terminal: dropped.
}

void KeyDecoder::ByteOutsideSequence(uint8_t b, std::vector<PcKey>& keys) {
    if (b < 0x80) {
        keys.push_back(PcKeyForByte(b));
    } else if (b >= 0xC2 && b <= 0xDF) {
        utf8_code_ = b & 0x1F;
        utf8_left_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        utf8_code_ = b & 0x0F;
        utf8_left_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
        utf8_code_ = b & 0x07;
        utf8_left_ = 3;
    }
    // Stray continuation bytes and invalid leads are dropped.
}

void KeyDecoder::FinishUtf8(std::vector<PcKey>& keys) {
    int b = Cp437FromUnicode(utf8_code_);
    if (b > 0) keys.push_back({static_cast<uint8_t>(b), 0});
}

void KeyDecoder::FeedByte(uint8_t b, std::vector<PcKey>& keys) {
    if (utf8_left_ > 0) {
        if ((b & 0xC0) == 0x80) {
            utf8_code_ = (utf8_code_ << 6) | (b & 0x3F);
            if (--utf8_left_ == 0) FinishUtf8(keys);
            return;
        }
        utf8_left_ = 0;  // a broken character: forget it, take the byte afresh
    }
    if (pending_.empty()) {
        if (b == kEsc)
            pending_.assign(1, static_cast<char>(kEsc));
        else
            ByteOutsideSequence(b, keys);
        return;
    }
    pending_.push_back(static_cast<char>(b));
    if (pending_.size() == 2) {
        if (b == '[' || b == 'O') return;  // a sequence goes on
        pending_.clear();
        if (b == kEsc) {  // ESC ESC: the first was the Escape key
            keys.push_back(PcKeyForByte(kEsc));
            pending_.assign(1, static_cast<char>(kEsc));
            return;
        }
        PcKey alt = AltKey(b);
        if (alt.scan) {
            keys.push_back(alt);
        } else {
            keys.push_back(PcKeyForByte(kEsc));
            ByteOutsideSequence(b, keys);
        }
        return;
    }
    bool csi = pending_[1] == '[';
    if (csi && pending_.size() == 3 && b == '[') return;  // the Linux console's ESC [ [ X
    if (b < 0x20 || b > 0x7E) {
        // Not part of any sequence: drop what was collected, take the byte
        // (an ESC starts afresh).
        pending_.clear();
        FeedByte(b, keys);
        return;
    }
    bool parameter = (b >= '0' && b <= '?') || (b >= 0x20 && b <= 0x2F);
    bool linux_function = csi && pending_.size() == 4 && pending_[2] == '[';
    if (parameter && !linux_function) {
        if (pending_.size() > kLongestSequence) pending_.clear();
        return;
    }
    DecodeSequence(keys);
    pending_.clear();
}

void KeyDecoder::DecodeSequence(std::vector<PcKey>& keys) {
    char final_byte = pending_.back();
    std::string params = pending_.substr(2, pending_.size() - 3);
    PcKey key;
    if (pending_[1] == '[') {
        if (!params.empty() && params[0] == '[') {  // Linux console F1-F5
            if (final_byte >= 'A' && final_byte <= 'E') keys.push_back({0, kFunctionKeys[final_byte - 'A'].normal});
            return;
        }
        if (!params.empty() && (params[0] == '?' || params[0] == '<' || params[0] == '>')) return;  // reports
        Params p = ParseParams(params);
        if (final_byte == '~') {
            if (TildeKey(p.first, p.second, key)) keys.push_back(key);
        } else if (final_byte == 'Z') {
            keys.push_back({0, 0x0F});  // Shift-Tab
        } else if (LetterKey(final_byte, p.second, key)) {
            keys.push_back(key);
        }
        return;
    }
    // ESC O, with old xterm's modifier digit before the letter (ESC O 5 P).
    int modifiers = params.empty() ? 1 : ParseParams(params).first;
    if (LetterKey(final_byte, modifiers, key) || KeypadKey(final_byte, key)) keys.push_back(key);
}

}  // namespace pc::host
