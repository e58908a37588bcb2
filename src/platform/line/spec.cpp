// Line values, "KIND[,OPTION]...", as the host settings give them.
#include "platform/line/transport.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace pc::line {
namespace {

// Yields one word more than there are commas, so even an empty text gives one empty word and
// ParseSpec can read words[0] unchecked. A doubled or trailing comma gives an empty word, which
// ParseSpec refuses as an unknown option.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ',') {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    words.push_back(word);
    return words;
}

bool AllDigits(const std::string& s) {
    // Nine digits reach at most 999999999, which fits a 32-bit int, so the atoi in ParseSpec
    // cannot overflow.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// "HOST:PORT", the host possibly "[v6 address]"; the port is after the last
// colon.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
    // Searching from the end keeps a v6 address whole: "[::1]:23" splits into "[::1]" and "23",
    // and the brackets then come off. The port is only checked for being non-empty.
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return !port.empty();
}

}  // namespace

bool ParseSpec(const std::string& text, Spec& spec, std::string& error) {
    spec = Spec{};
    spec.text = text;
    std::vector<std::string> words = SplitCommas(text);
    const std::string& kind = words[0];
    if (kind.empty()) {
        error = "no line given";
        return false;
    }
    if (kind.front() == '/') {
        spec.kind = Kind::kDevice;
        spec.path = kind;
    } else if (kind.rfind("fd:", 0) == 0) {
        std::string number = kind.substr(3);
        if (!AllDigits(number)) {
            error = "'" + number + "' is not a descriptor number";
            return false;
        }
        spec.kind = Kind::kFd;
        spec.fd = std::atoi(number.c_str());
    } else if (kind == "stdio") {
        spec.kind = Kind::kStdio;
    } else if (kind.rfind("tcp:", 0) == 0 || kind.rfind("listen:", 0) == 0) {
        bool listen = kind[0] == 'l';
        spec.kind = listen ? Kind::kListen : Kind::kTcp;
        spec.telnet = true;
        if (!SplitHostPort(kind.substr(listen ? 7 : 4), spec.host, spec.port) || (!listen && spec.host.empty())) {
            error = listen ? "expected listen:HOST:PORT" : "expected tcp:HOST:PORT";
            return false;
        }
    } else {
        error = "unknown line kind '" + kind + "' (a device path, fd:N, stdio, tcp:HOST:PORT or listen:HOST:PORT)";
        return false;
    }
    // A socket or a board's stdio closes only when the caller has gone, and
    // the board waits for the door to exit: the door ends at once then. A
    // device keeps the modem's way, a lost carrier noticed at the next wait.
    spec.hangup = spec.kind != Kind::kDevice;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& option = words[i];
        if (option == "telnet") {
            spec.telnet = true;
        } else if (option == "raw") {
            spec.telnet = false;
        } else if (option == "pace") {
            spec.pace = true;
        } else if (option == "utf8") {
            spec.utf8 = true;
        } else if (option == "hangup") {
            spec.hangup = true;
        } else if (option == "nohangup") {
            spec.hangup = false;
        } else if (option == "vt") {
            spec.vt = true;
        } else if (option == "detect") {
            spec.detect = true;
        } else {
            error = "unknown line option '" + option + "' (telnet, raw, pace, utf8, hangup, nohangup, vt, detect)";
            return false;
        }
    }
    return true;
}

uint64_t Format::CharacterNs() const {
    uint32_t bps = BitsPerSecond();
    // Also guards the division below; a divisor above 115200 rounds down to 0 as well.
    if (bps == 0) return 0;
    // Bits in half-bit units: start, data, parity, stop (1.5 with 5 data bits).
    uint64_t half_bits = 2u + 2u * data_bits + (parity == Parity::kNone ? 0u : 2u);
    half_bits += two_stop_bits ? (data_bits == 5 ? 3u : 4u) : 2u;
    // With 8 data bits, no parity, one stop bit and divisor 12 (9600 bps), 2 + 16 + 0 + 2 = 20
    // half bits, giving 1041666 ns.
    return half_bits * 1'000'000'000ull / (2ull * bps);
}

}  // namespace pc::line
