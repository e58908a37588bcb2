// Any bytes from the sysop's terminal into the key decoder: split anywhere,
// the pieces arriving at once or with pauses past the Escape timeout, it
// never crashes, every key is one a PC keyboard makes (an extended key has a
// scan code; a character carries no scan code or its own key's), no more keys
// come out than bytes went in, and nothing stays pending once the timeout has
// passed. Pieces fed at the same moment decode as the whole stream does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/host/keys.h"

namespace {

using pc::host::KeyDecoder;
using pc::host::PcKey;

constexpr uint64_t kStartNs = 1'000'000'000ull;

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckKey(const PcKey& key) {
    if (key.character == 0) {
        Check(key.scan != 0 && key.scan <= 0xA6);
    } else {
        Check(key.scan == 0 || key.scan == pc::host::PcKeyForByte(key.character).scan);
    }
}

std::vector<PcKey> Whole(const uint8_t* data, std::size_t size) {
    KeyDecoder d;
    std::vector<PcKey> keys;
    d.Feed(data, size, kStartNs, keys);
    d.Expire(kStartNs + KeyDecoder::kEscapeTimeoutNs, keys);
    Check(d.DeadlineNs() == UINT64_MAX);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte is the step between cuts, the second which pieces come
    // after a pause; the rest is the terminal's stream.
    const std::size_t step = 1 + data[0] % 16;
    const uint8_t pauses = data[1];
    data += 2;
    size -= 2;

    std::vector<PcKey> whole = Whole(data, size);
    Check(whole.size() <= size);
    for (const PcKey& k : whole) CheckKey(k);

    // The same stream in pieces at one moment: the same keys.
    {
        KeyDecoder d;
        std::vector<PcKey> keys;
        for (std::size_t at = 0; at < size; at += step)
            d.Feed(data + at, size - at < step ? size - at : step, kStartNs, keys);
        d.Expire(kStartNs + KeyDecoder::kEscapeTimeoutNs, keys);
        Check(keys == whole);
    }

    // In pieces with pauses: whatever the timing, valid keys and nothing
    // left pending after the last timeout.
    {
        KeyDecoder d;
        std::vector<PcKey> keys;
        uint64_t now = kStartNs;
        int piece = 0;
        for (std::size_t at = 0; at < size; at += step, ++piece) {
            now += (pauses >> (piece % 8)) & 1 ? KeyDecoder::kEscapeTimeoutNs : 1'000'000ull;
            const uint64_t deadline = d.DeadlineNs();
            Check(deadline == UINT64_MAX || deadline <= now - 1'000'000ull + KeyDecoder::kEscapeTimeoutNs);
            d.Feed(data + at, size - at < step ? size - at : step, now, keys);
        }
        d.Expire(now + KeyDecoder::kEscapeTimeoutNs, keys);
        Check(d.DeadlineNs() == UINT64_MAX);
        Check(keys.size() <= size);
        for (const PcKey& k : keys) CheckKey(k);
        d.Reset();
        Check(d.DeadlineNs() == UINT64_MAX);
    }
    return 0;
}
