// What a caller's telnet sends and what the door makes of it, row by row:
// the bytes the door reads and what it answers. The codec's own tests and
// the tests of the door's telnet line on a socket read the same rows.
#pragma once

#include <cstddef>
#include <string>

namespace telnet_rows {

// A literal with its NUL bytes.
template <std::size_t N>
inline std::string B(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

struct TelnetRow {
    const char* name;
    std::string caller_sends;
    std::string door_reads;
    std::string door_answers;
};

// clang-format off
inline const TelnetRow kTelnetRows[] = {
    {"DoubledIacIsOne255", "a\xFF\xFF" "b", "a\xFF" "b", ""},
    {"CommandsAreRemoved", "x\xFF\xF1y\xFF\xF9z\xFF\xF6", "xyz", ""},
    {"SubnegotiationIsRemoved", B("\xFF\xFA\x18\x00xterm\xFF\xF0" "z"), "z", ""},
    {"Iac255InsideASubnegotiationStaysInside", "\xFF\xFA\x18\xFF\xFFq\xFF\xF0w", "w", ""},
    {"CrNulAndCrLfAreCr", B("a\r\0b\r\nc\rd\r\r\n"), "a\rb\rc\rd\r\r", ""},
    {"AnUnknownOfferIsRefusedOnce", "\xFF\xFB\x18\xFF\xFB\x18" "k", "k", "\xFF\xFE\x18"},
    {"AnUnknownRequestIsRefusedOnce", "\xFF\xFD\x1F\xFF\xFD\x1F", "", "\xFF\xFC\x1F"},
    {"AnswersToTheDoorsOfferNeedNoReply", B("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00"), "", ""},
    {"TheCallersSuppressGoAheadIsAccepted", "\xFF\xFB\x03\xFF\xFB\x03", "", "\xFF\xFD\x03"},
    {"EchoWithdrawnAndAskedAgain", "\xFF\xFD\x01\xFF\xFE\x01\xFF\xFD\x01", "", "\xFF\xFC\x01\xFF\xFB\x01"},
    {"BinaryRefusedByTheCaller", B("\xFF\xFC\x00\xFF\xFC\x00"), "", ""},
};
// clang-format on

}  // namespace telnet_rows
