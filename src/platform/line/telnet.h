// Telnet on the caller's line: the door's side of the protocol, minimal and
// loop-free. On the way out a 255 is sent twice; on the way in commands and
// sub-negotiations are removed (whatever the reads split them into), IAC IAC
// gives one 255, and CR NUL and CR LF give a lone CR, the Enter key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc::line {

class TelnetCodec {
public:
    static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
    static constexpr uint8_t kOptBinary = 0, kOptEcho = 1, kOptSga = 3, kOptTtype = 24;
    static constexpr uint8_t kTtypeIs = 0, kTtypeSend = 1;
    // The longest terminal type kept (RFC 1091 allows 40 characters).
    static constexpr std::size_t kTerminalTypeChars = 40;

    // What the door says once at the start: it echoes, it suppresses
    // go-ahead, and binary both ways.
    void Offer(std::vector<uint8_t>& out);

    // Asks the caller's client for its terminal type (DO TTYPE); once it
    // agrees, the door asks it to send the type (SB TTYPE SEND).
    void AskTerminalType(std::vector<uint8_t>& out);
    // The type the client said (printable ASCII only, at most
    // kTerminalTypeChars), or empty.
    const std::string& TerminalType() const { return terminal_type_; }
    // The client agreed to send its terminal type and has not said it yet.
    bool TerminalTypeAwaited() const { return type_asked_ && them_[kOptTtype] == Opt::kYes && terminal_type_.empty(); }

    // Caller bytes in; the data for the door appended to data, the answers
    // to the caller's negotiation appended to reply.
    void Decode(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& data, std::vector<uint8_t>& reply);

    static void Encode(uint8_t byte, std::vector<uint8_t>& out) {
        out.push_back(byte);
        if (byte == kIac) out.push_back(kIac);
    }
    // Encode for each byte, the stretches between 255s copied whole.
    static void EncodeRun(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& out);

private:
    enum class State { kData, kCr, kIac, kVerb, kSub, kSubIac };
    // RFC 1143 style: an answer is sent only when an option's state changes,
    // and an option the door does not support is refused once, so two sides
    // can never talk each other into a loop.
    enum class Opt : uint8_t { kNo, kWantYes, kYes };

    void EndSubnegotiation();

    void Negotiate(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply);
    static bool WeAccept(uint8_t option) { return option == kOptEcho || option == kOptSga || option == kOptBinary; }
    static bool TheyMay(uint8_t option) { return option == kOptBinary || option == kOptSga; }
    static void Send(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply) {
        reply.push_back(kIac);
        reply.push_back(verb);
        reply.push_back(option);
    }

    State state_ = State::kData;
    uint8_t verb_ = 0;
    std::array<Opt, 256> us_{};    // options on the door's side (WILL/WONT)
    std::array<Opt, 256> them_{};  // options on the caller's side (DO/DONT)
    std::array<bool, 256> refused_us_{};
    std::array<bool, 256> refused_them_{};
    bool type_asked_ = false;
    std::string terminal_type_;
    // The subnegotiation being read: its option and the first bytes after it.
    std::vector<uint8_t> sub_;
};

}  // namespace pc::line
