// A picture's lines: the rules HALVEX_PICTURES chooses and the store that
// the display reads one file into.
#include "viewer/picture_lines.h"

#include <algorithm>

#include "door/io/local_ansi.h"
#include "platform/pc.h"

// Turns the host's setting into line rules and stores a picture's lines by them.
// ReadPictureSetting parses the environment value and passes the outcome to SetPictureRules.
// AppendAnsiLine follows the rules held in its store, not PictureRules, and asks Full before it
// adds anything.
PictureLines PictureRules = PictureLines::Classic;

namespace {

// Only a is folded, so b must be given in lower case.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

// On a value it does not know, rules keeps what the caller put there.
bool ParsePictureLines(std::string_view text, PictureLines& rules) {
    if (EqualNoCase(text, "classic")) {
        rules = PictureLines::Classic;
        return true;
    }
    if (EqualNoCase(text, "whole")) {
        rules = PictureLines::Whole;
        return true;
    }
    return false;
}

void SetPictureRules(PictureLines rules) {
    PictureRules = rules;
    // Both globals change together, so the display and the local emulation cannot follow different
    // rules.
    LocalSequenceRules = rules == PictureLines::Whole ? LocalSequences::Whole : LocalSequences::Classic;
}

std::string ReadPictureSetting() {
    PictureLines rules = PictureLines::Classic;
    std::string value = pc::DosGetEnv("HALVEX_PICTURES");
    const bool good = value.empty() || ParsePictureLines(value, rules);
    SetPictureRules(good ? rules : PictureLines::Classic);
    if (good) return {};
    return "halvex: HALVEX_PICTURES must be classic or whole, not '" + value + "'; using classic";
}

std::size_t KeptLineChars(PictureLines rules) {
    return rules == PictureLines::Classic ? kClassicLineChars : kMaxAnsiTextBytes;
}

// Under the classic rules the store is full once fewer than 255 bytes are left, so a classic line
// is never cut by the cap.
bool AnsiLines::Full() const {
    if (lines.size() >= kMaxAnsiLines) return true;
    // Classic lines are short, so the store stops while a whole line still
    // fits; a whole line is cut at the cap instead.
    return rules == PictureLines::Classic ? text.size() + kClassicLineChars > kMaxAnsiTextBytes
                                          : text.size() >= kMaxAnsiTextBytes;
}

bool AppendAnsiLine(AnsiLines& store, std::string_view line) {
    if (store.Full()) return false;
    AnsiLine kept;
    kept.offset = static_cast<uint32_t>(store.text.size());
    kept.hidden = !line.empty() && line[0] == '@';
    if (!kept.hidden) {
        // Full was false, so the text is below the cap and the subtraction cannot wrap.
        std::size_t length = std::min({line.size(), KeptLineChars(store.rules), kMaxAnsiTextBytes - store.text.size()});
        kept.length = static_cast<uint32_t>(length);
        store.text.append(line.data(), length);
    }
    store.lines.push_back(kept);
    return true;
}
