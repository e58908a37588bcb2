/*
 * Follows blink and background colour through SGR parameter lists and rewrites the lists so that
 * blink shows as a bright background. The rewriter first runs the state tracker to learn how a
 * sequence ends, then rebuilds the list from that result. Both parse with the same helpers, so
 * they skip extended colour arguments alike. Nothing is remembered here: the caller supplies the
 * colours in force before each sequence.
 */
#include "platform/line/ice_sgr.h"

#include <vector>

namespace pc::line {
namespace {

// The numbers of the parameter text; an empty one is 0, and a number too
// large for any meaning is kept large.
std::vector<uint32_t> Numbers(std::string_view params) {
    // Starting with one 0 makes an empty text read as a reset.
    std::vector<uint32_t> numbers(1, 0);
    for (char c : params) {
        if (c == ';')
            numbers.push_back(0);
        else if (numbers.back() < 100000)
            numbers.back() = numbers.back() * 10 + static_cast<uint32_t>(c - '0');
    }
    return numbers;
}

// How many numbers after a 38 or 48 at i are its colour's arguments.
std::size_t ColourArguments(const std::vector<uint32_t>& n, std::size_t i) {
    // The count may run past the end of a truncated list, so callers check bounds. Without the
    // skip, the last 5 in 38;5;5 would count as blink.
    if (i + 1 >= n.size()) return 0;
    if (n[i + 1] == 5) return 2;
    if (n[i + 1] == 2) return 4;
    return 1;
}

}  // namespace

SgrColours ApplySgr(SgrColours state, std::string_view params) {
    const std::vector<uint32_t> n = Numbers(params);
    for (std::size_t i = 0; i < n.size(); ++i) {
        const uint32_t p = n[i];
        if (p == 0) {
            state = SgrColours{};
        } else if (p == 5 || p == 6) {
            state.blink = true;
        } else if (p == 25) {
            state.blink = false;
        } else if (p >= 40 && p <= 47) {
            state.background = static_cast<uint8_t>(p - 40);
            state.other_background = false;
        } else if (p == 49) {
            state.background = 0;
            state.other_background = false;
        } else if (p == 38 || p == 48) {
            if (p == 48) state.other_background = true;
            i += ColourArguments(n, i);
        }
    }
    return state;
}

std::string IceSgrParameters(SgrColours before, std::string_view params) {
    const SgrColours after = ApplySgr(before, params);
    // Blink on either side needs a rewrite: when it ends, the bright background must be turned
    // plain again.
    if (!before.blink && !after.blink) return std::string(params);
    const std::vector<uint32_t> n = Numbers(params);
    std::string out;
    bool background_named = false;
    auto add = [&](uint32_t p) {
        if (!out.empty()) out += ';';
        out += std::to_string(p);
    };
    for (std::size_t i = 0; i < n.size(); ++i) {
        const uint32_t p = n[i];
        if (p == 5 || p == 6) continue;
        if (p == 38 || p == 48) {
            const std::size_t args = ColourArguments(n, i);
            for (std::size_t k = 0; k <= args && i + k < n.size(); ++k) add(n[i + k]);
            i += args;
            continue;
        }
        if (p >= 40 && p <= 47) {
            background_named = true;
            // The final blink state decides, so 44;5 and 5;44 both give 104.
            add(after.blink ? p + 60 : p);
            continue;
        }
        add(p);
    }
    // Blink may change without a background being named, so the current one is sent again: with
    // background 4, 1;5 becomes 1;104, and 25 after blink becomes 25;44.
    if (!background_named && !after.other_background) add((after.blink ? 100u : 40u) + after.background);
    return out;
}

}  // namespace pc::line
