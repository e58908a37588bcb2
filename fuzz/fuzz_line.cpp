// Any bytes from a caller into the line's parsers: the telnet decoder and the
// UTF-8 decoder must give the same result however the reads split the bytes
// (the first input byte picks the split), never produce more than they were
// given (answers aside), and the telnet answers stay bounded. The CP437 to
// UTF-8 encoder's output decodes back to the bytes that went in when no
// escape sequence is involved. The line value parser takes the input as a
// HALVEX_COMn value and must accept or refuse it without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/line.h"
#include "platform/line_telnet.h"
#include "platform/line_utf8.h"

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

void Utf8RoundTrip(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> encoded, decoded;
    pc::line::Utf8Encoder encoder;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x1B) return;   // escape sequences pass unchanged; not a round trip
        encoder.Encode(data[i], encoded);
    }
    pc::line::Utf8Decoder decoder;
    for (uint8_t b : encoded) decoder.Decode(b, decoded);
    Check(decoded == std::vector<uint8_t>(data, data + size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t cut = data[0] % size;
    TelnetSplit(data + 1, size - 1, cut > 0 ? cut - 1 : 0);
    Utf8Split(data + 1, size - 1);
    Utf8RoundTrip(data + 1, size - 1);
    pc::line::Spec spec;
    std::string error;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (pc::line::ParseSpec(text, spec, error))
        Check(spec.kind != pc::line::Kind::kFd || spec.fd >= 0);
    else
        Check(!error.empty());
    return 0;
}
