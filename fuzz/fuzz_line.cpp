// Any bytes from a caller into the line's parsers: the telnet decoder and the
// UTF-8 decoder must give the same result however the reads split the bytes
// (the first input byte picks the split), never produce more than they were
// given (answers aside), and the telnet answers stay bounded. A caller who
// sends the bytes (or the negotiation they stand for) over and over and
// reads nothing never makes the line hold more than its output cap. Any
// bytes from the door through the output transform: the same result whether
// they go byte by byte, as one run or as two, and telnet's doubled 255 the
// same for a run as for each byte; the utf8 output decodes back to the bytes
// that went in (the control range's glyphs as "?") when no escape sequence
// is involved; vt adds a cursor home after a "J" and nothing else. The line
// value parser takes the input as a HALVEX_COMn value and must accept or
// refuse it without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/line/line.h"
#include "platform/line/output_transform.h"
#include "platform/line/telnet.h"
#include "platform/line/utf8_input.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void TelnetSplit(const uint8_t* data, std::size_t size, std::size_t cut) {
    std::vector<uint8_t> offer, whole, whole_reply, parts, parts_reply;
    pc::line::TelnetCodec a;
    a.Offer(offer);
    a.Decode(data, size, whole, whole_reply);
    pc::line::TelnetCodec b;
    b.Offer(offer);
    b.Decode(data, cut, parts, parts_reply);
    b.Decode(data + cut, size - cut, parts, parts_reply);
    Check(whole == parts);
    Check(whole_reply == parts_reply);
    Check(whole.size() <= size);
    // An answer is three bytes for a three-byte request at most.
    Check(whole_reply.size() <= size);
}

void Utf8Split(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> whole, bytewise;
    pc::line::Utf8Decoder a, b;
    for (std::size_t i = 0; i < size; ++i) a.Decode(data[i], whole);
    for (std::size_t i = 0; i < size; ++i) b.Decode(data[i], bytewise);
    Check(whole == bytewise);
    Check(whole.size() <= size);
}

// A caller that sends the same bytes for ever and takes nothing.
struct DeafCaller : pc::line::Transport {
    std::vector<uint8_t> bytes;
    std::size_t at = 0;
    pc::line::Status Receive(uint8_t* buffer, std::size_t capacity, std::size_t& count) override {
        for (count = 0; count < capacity; ++count, at = (at + 1) % bytes.size()) buffer[count] = bytes[at];
        return pc::line::Status::kGood;
    }
    pc::line::Status Send(const uint8_t*, std::size_t, std::size_t& count) override {
        count = 0;
        return pc::line::Status::kGood;
    }
};

void OutputBoundedWhileTheCallerReadsNothing(const std::vector<uint8_t>& sent) {
    if (sent.empty()) return;
    auto caller = std::make_unique<DeafCaller>();
    caller->bytes = sent;
    pc::line::Spec spec;
    std::string error;
    Check(pc::line::ParseSpec("tcp:caller:23", spec, error));
    pc::line::Line line;
    line.Attach(std::move(caller), spec);
    // Enough looks for the answers to a caller who asks for nothing else to
    // pass the cap several times over, were they all kept; once two looks
    // in a row add nothing, the rest would not either.
    std::size_t quiet_looks = 0;
    for (int look = 0; look < 24 && quiet_looks < 2; ++look) {
        const std::size_t before = line.Pending();
        line.Poll(UINT64_MAX);
        uint8_t b = 0;
        while (line.ReadByte(b) == pc::line::Status::kGood) {
        }
        Check(line.Pending() <= pc::line::Line::kBatchCapBytes + pc::line::Line::kReadChunkBytes);
        quiet_looks = line.Pending() == before ? quiet_looks + 1 : 0;
    }
}

// The input as telnet negotiation, a command a byte (the verb in the low two
// bits, the option above them), so the fuzzer reaches a caller who keeps
// changing its mind in a few bytes.
std::vector<uint8_t> Negotiation(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> commands;
    for (std::size_t i = 0; i < size; ++i) {
        commands.push_back(pc::line::TelnetCodec::kIac);
        commands.push_back(static_cast<uint8_t>(pc::line::TelnetCodec::kWill + (data[i] & 3)));
        commands.push_back(static_cast<uint8_t>(data[i] >> 2));
    }
    return commands;
}

std::vector<uint8_t> Transformed(bool utf8, bool vt, const uint8_t* data, std::size_t size, std::size_t cut) {
    std::vector<uint8_t> out;
    pc::line::OutputTransform transform(utf8, vt);
    transform.PutRun(data, cut, out);
    transform.PutRun(data + cut, size - cut, out);
    return out;
}

void OutputTransform(const uint8_t* data, std::size_t size, std::size_t cut) {
    for (int options = 1; options < 4; ++options) {
        const bool utf8 = options & 1, vt = options & 2;
        std::vector<uint8_t> bytewise;
        pc::line::OutputTransform transform(utf8, vt);
        for (std::size_t i = 0; i < size; ++i) {
            std::vector<uint8_t> piece;
            transform.Put(data[i], piece);
            if (!utf8) {
                static const std::vector<uint8_t> kJHome = {'J', 0x1B, '[', 'H'};
                Check(piece.size() == 1 ? piece[0] == data[i] : piece == kJHome && data[i] == 'J');
            }
            bytewise.insert(bytewise.end(), piece.begin(), piece.end());
        }
        Check(Transformed(utf8, vt, data, size, cut) == bytewise);
        Check(Transformed(utf8, vt, data, size, 0) == bytewise);
    }
}

// Telnet's doubled 255 for a run, in two runs split at the cut, is the same
// as for each byte.
void TelnetEncodeRun(const uint8_t* data, std::size_t size, std::size_t cut) {
    std::vector<uint8_t> bytewise, runs;
    for (std::size_t i = 0; i < size; ++i) pc::line::TelnetCodec::Encode(data[i], bytewise);
    pc::line::TelnetCodec::EncodeRun(data, cut, runs);
    pc::line::TelnetCodec::EncodeRun(data + cut, size - cut, runs);
    Check(runs == bytewise);
}

void Utf8RoundTrip(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> encoded, decoded;
    pc::line::OutputTransform encoder(/*utf8=*/true, /*vt=*/false);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x1B) return;  // escape sequences pass unchanged; not a round trip
        encoder.Put(data[i], encoded);
    }
    pc::line::Utf8Decoder decoder;
    for (uint8_t b : encoded) decoder.Decode(b, decoded);
    Check(decoded.size() == size);
    for (std::size_t i = 0; i < size; ++i) Check(decoded[i] == data[i] || (data[i] < 0x20 && decoded[i] == '?'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t cut = data[0] % size;
    TelnetSplit(data + 1, size - 1, cut > 0 ? cut - 1 : 0);
    Utf8Split(data + 1, size - 1);
    Utf8RoundTrip(data + 1, size - 1);
    OutputTransform(data + 1, size - 1, cut > 0 ? cut - 1 : 0);
    TelnetEncodeRun(data + 1, size - 1, cut > 0 ? cut - 1 : 0);
    OutputBoundedWhileTheCallerReadsNothing(std::vector<uint8_t>(data + 1, data + size));
    OutputBoundedWhileTheCallerReadsNothing(Negotiation(data + 1, size - 1));
    pc::line::Spec spec;
    std::string error;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (pc::line::ParseSpec(text, spec, error))
        Check(spec.kind != pc::line::Kind::kFd || spec.fd >= 0);
    else
        Check(!error.empty());
    return 0;
}
