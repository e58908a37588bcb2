// Any bytes into the ANSI tokenizer: the events must be the same whether
// the bytes come whole, in pieces of any size or one at a time, whether the
// sink takes whole sequences in one event or not, and the introducer search
// must find music where the tokenizer opens it.
//
// The first byte chooses the piece size (0: whole) and, in its top bit,
// whether music is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tests/support/ansi_events.h"
#include "ansi/tokenizer.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Also notes where music first opens.
struct WholeRecorder : ansi_events::WholeRecorder {
    const uint8_t* first_music = nullptr;
    void MusicOpen(const uint8_t* m) {
        if (!first_music) first_music = m - 2;
        Recorder::MusicOpen(m);
    }
};

template <typename Sink>
std::string Events(const uint8_t* data, std::size_t size, std::size_t piece, bool music, Sink& sink) {
    ansi::Tokenizer tokenizer(music);
    if (piece == 0) piece = size;
    for (std::size_t at = 0; at < size; at += piece) tokenizer.Feed(data + at, std::min(piece, size - at), sink);
    return sink.log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] & 0x7F;
    const bool music = (data[0] & 0x80) != 0;
    ++data;
    --size;
    ansi_events::Recorder whole, pieces, bytes;
    WholeRecorder at_once;
    const std::string expected = Events(data, size, 0, music, whole);
    Check(Events(data, size, piece, music, pieces) == expected);
    Check(Events(data, size, 1, music, bytes) == expected);
    Check(Events(data, size, 0, music, at_once) == expected);
    if (music) {
        const std::size_t found = ansi::FindMusicIntroducer(data, size);
        Check(at_once.first_music ? found == static_cast<std::size_t>(at_once.first_music - data)
                                  : found == std::string::npos);
    }
    return 0;
}
