/*
 * Separates Telnet commands from the caller's bytes, answers option requests and doubles each
 * outgoing 255. Decode runs a state machine whose state outlives the call, so a command split
 * between two reads resumes where it stopped. It hands option verbs to Negotiate and a completed
 * subnegotiation to EndSubnegotiation. Offer and AskTerminalType record what was requested before
 * any answer arrives, which is how Negotiate tells an answer from a new request.
 */
#include "platform/line/telnet.h"

#include <cstring>

namespace pc::line {

void TelnetCodec::EncodeRun(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& out) {
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + count;
    while (p < end) {
        const void* iac = std::memchr(p, kIac, static_cast<std::size_t>(end - p));
        const uint8_t* stop = iac ? static_cast<const uint8_t*>(iac) : end;
        out.insert(out.end(), p, stop);
        p = stop;
        if (p == end) return;
        // The 255 that stopped the copy goes through Encode to be doubled: 41 FF 42 leaves as 41
        // FF FF 42.
        Encode(*p++, out);
    }
}

void TelnetCodec::Offer(std::vector<uint8_t>& out) {
    for (uint8_t option : {kOptEcho, kOptSga, kOptBinary}) {
        // Marked as wanted, the option's DO is later taken as the answer and gets no second WILL.
        us_[option] = Opt::kWantYes;
        Send(kWill, option, out);
    }
    // Binary is agreed separately for each direction, so the caller's side needs its own request.
    them_[kOptBinary] = Opt::kWantYes;
    Send(kDo, kOptBinary, out);
}

void TelnetCodec::AskTerminalType(std::vector<uint8_t>& out) {
    type_asked_ = true;
    // TheyMay does not list this option, so only the wanted state set here lets a WILL for it be
    // accepted.
    them_[kOptTtype] = Opt::kWantYes;
    Send(kDo, kOptTtype, out);
}

// A type name goes to the sysop's log: only printable ASCII is kept of it,
// so no client can write escape sequences on the sysop's terminal.
void TelnetCodec::EndSubnegotiation() {
    // The size test requires at least one byte after the option and IS. The first name that leaves
    // any characters is kept, and later ones are ignored.
    if (type_asked_ && sub_.size() > 2 && sub_[0] == kOptTtype && sub_[1] == kTtypeIs && terminal_type_.empty()) {
        for (std::size_t i = 2; i < sub_.size() && terminal_type_.size() < kTerminalTypeChars; ++i)
            if (sub_[i] > 0x20 && sub_[i] < 0x7F) terminal_type_.push_back(static_cast<char>(sub_[i]));
    }
    sub_.clear();
}

void TelnetCodec::Negotiate(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply) {
    switch (verb) {
    case kDo:
        // Repeating a request already in force gets no reply, which keeps two sides from answering
        // each other endlessly.
        if (us_[option] == Opt::kYes) return;
        if (us_[option] == Opt::kWantYes) {
            us_[option] = Opt::kYes;  // the answer to the door's offer
        } else if (WeAccept(option)) {
            us_[option] = Opt::kYes;
            Send(kWill, option, reply);
        } else if (!refused_us_[option]) {
            refused_us_[option] = true;
            Send(kWont, option, reply);
        }
        return;
    case kDont:
        if (us_[option] == Opt::kYes) Send(kWont, option, reply);
        us_[option] = Opt::kNo;  // a refused offer needs no answer
        return;
    case kWill:
        if (them_[option] == Opt::kYes) return;
        if (them_[option] == Opt::kWantYes) {
            them_[option] = Opt::kYes;
            if (option == kOptTtype) {  // the client agreed: ask for its type
                // Reached only on the change from wanted to agreed, so a repeated WILL does not
                // ask for the type again.
                for (uint8_t b : {kIac, kSb, kOptTtype, kTtypeSend, kIac, kSe}) reply.push_back(b);
            }
        } else if (TheyMay(option)) {
            them_[option] = Opt::kYes;
            Send(kDo, option, reply);
        } else if (!refused_them_[option]) {
            refused_them_[option] = true;
            Send(kDont, option, reply);
        }
        return;
    case kWont:
        if (them_[option] == Opt::kYes) Send(kDont, option, reply);
        them_[option] = Opt::kNo;
        return;
    default: return;
    }
}

void TelnetCodec::Decode(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& data,
                         std::vector<uint8_t>& reply) {
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        switch (state_) {
        case State::kCr:
            state_ = State::kData;
            // The CR was passed on when it arrived, so Enter never waits for its partner byte. Any
            // other byte falls through and is handled as ordinary data, a 255 included.
            if (b == 0 || b == '\n') break;  // CR NUL and CR LF are the Enter key, CR
            [[fallthrough]];
        case State::kData:
            if (b == kIac) {
                state_ = State::kIac;
            } else {
                data.push_back(b);
                if (b == '\r') state_ = State::kCr;
            }
            break;
        case State::kIac:
            if (b == kIac) {
                data.push_back(kIac);
                state_ = State::kData;
            } else if (b == kSb) {
                state_ = State::kSub;
                // Leftovers of an earlier subnegotiation must not run into this one.
                sub_.clear();
            } else if (b >= kWill) {
                // With 255 and 250 handled above, this range holds just WILL, WONT, DO and DONT.
                // The verb is stored because its option byte may come in the next read.
                verb_ = b;
                state_ = State::kVerb;
            } else {
                state_ = State::kData;  // NOP, GA, AYT, ... and stray bytes: removed
            }
            break;
        case State::kVerb:
            Negotiate(verb_, b, reply);
            state_ = State::kData;
            break;
        case State::kSub:
            // Room for the option, IS and 40 name characters; longer content is still consumed up
            // to IAC SE but not stored.
            if (b == kIac)
                state_ = State::kSubIac;
            else if (sub_.size() < kTerminalTypeChars + 2)
                sub_.push_back(b);
            break;
        case State::kSubIac:
            state_ = b == kSe ? State::kData : State::kSub;  // IAC IAC inside stays inside
            if (b == kSe) EndSubnegotiation();
            break;
        }
    }
}

}  // namespace pc::line
