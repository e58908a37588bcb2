// Names for the rows of parameterised tests, so that a test's name says what
// its row is about and stays the same from one build to the next (the
// default, a dump of the row's bytes, differs in every build when the row
// holds a pointer). A row names itself with a `name` member, or with a
// `RowName(row)` beside its type (for an enum, or a row of numbers).
//
//   INSTANTIATE_TEST_SUITE_P(Serial, DivisorTable, testing::ValuesIn(kRows), test_support::ByName);
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace test_support {

namespace by_name_detail {

// Words for the bytes that music texts and key sequences are made of.
inline const char* Spelled(char c) {
    switch (c) {
    case ' ': return "blank";
    case '#': return "sharp";
    case '+': return "plus";
    case '-': return "minus";
    case '.': return "dot";
    case ',': return "comma";
    case '<': return "lt";
    case '>': return "gt";
    default: return nullptr;
    }
}

inline bool Plain(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace by_name_detail

// A person's name for a row as a test name: letters and digits stay, and
// every run of anything else is one '_' ("ESC [2J clears" is ESC_2J_clears).
inline std::string NameSafe(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (by_name_detail::Plain(c))
            out += c;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out.empty() ? "empty" : out;
}

// A text that is its own row's name (a music string, a key sequence), with
// every byte that is not a letter or digit spelled out, so that texts that
// differ only there keep distinct names: "C#" is C_sharp and "C+" C_plus, a
// run of one byte its count ("C..." is C_3dots), a byte without a word its
// hex code (x1B).
inline std::string SpelledOut(std::string_view text) {
    std::string out;
    auto word = [&](const std::string& w) { out += "_" + w + "_"; };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (by_name_detail::Plain(c)) {
            out += c;
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < text.size() && text[i + run] == c) ++run;
        const char* spelled = by_name_detail::Spelled(c);
        if (spelled == nullptr) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "x%02X", static_cast<unsigned char>(c));
            for (std::size_t k = 0; k < run; ++k) word(hex);
        } else {
            word(run > 1 ? std::to_string(run) + spelled + "s" : std::string(spelled));
        }
        i += run;
    }
    return NameSafe(out);
}

// An object rather than a function template, so that the suite's macro can
// take it as it is.
struct ByNameGenerator {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        if constexpr (requires { std::string_view(info.param.name); }) {
            return NameSafe(info.param.name);
        } else {
            static_assert(
                requires { RowName(info.param); }, "a row needs a `name` member, or a RowName(row) beside its type");
            return NameSafe(RowName(info.param));
        }
    }
};
inline constexpr ByNameGenerator ByName;

}  // namespace test_support
