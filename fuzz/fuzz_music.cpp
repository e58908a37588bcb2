// Music texts from the fuzzer: no crash, no hang (each text ends within a
// bounded stretch of virtual time), the speaker off at the end. The input is
// split at 0Eh into several texts played one after the other, so settings
// left by one text meet the next as they do in a file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "platform/test/test_speaker.h"
#include "viewer/door_state.h"
#include "viewer/music.h"

namespace {
// No command lasts longer than 65535 ms, and a text has at most 255.
constexpr uint64_t kLongestCommandMs = 65535;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    pc::test::Options options;
    options.touch_advance_ns = 0;
    pc::test::Boot(options);
    ResetDoorState();
    MusicInit();
    // A Ctrl-C somewhere in the run when the input asks for one.
    if (size > 0 && data[0] == 3) pc::test::PushKeyAt(static_cast<uint64_t>(size) * 97, 3);
    std::size_t start = 0;
    while (start <= size) {
        std::size_t end = start;
        while (end < size && data[end] != 0x0E) ++end;
        // A music text of any length: a picture read whole can hold one far
        // longer than 255 characters.
        const std::string_view text(reinterpret_cast<const char*>(data + start), end - start);
        uint64_t before = pc::PcMillis();
        PlayMusic(text);
        uint64_t took = pc::PcMillis() - before;
        if (took > text.size() * kLongestCommandMs + 1) std::abort();
        if (pc::test::SpeakerFrequency() != 0) std::abort();
        if (Music.Octave > 6 || Music.DefaultLength < 1 || Music.DefaultLength > 64 || Music.Tempo < 32 ||
            Music.Tempo > 255 || Music.Style < 6 || Music.Style > 8)
            std::abort();
        start = end + 1;
    }
    return 0;
}
