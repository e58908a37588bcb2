// The audio sink's feeder thread against ALSA's null device (a configuration
// of the test's own makes it the default, so no sound card is needed): the
// door's thread queues changes while the feeder writes the wave, the stream
// falls silent and starts again, and a shutdown in the middle of a tone ends
// the thread. The ThreadSanitizer build runs this to watch the two threads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/host/sound_host.h"
#include "support/scratch_dir.h"

namespace {

TEST(AudioSink, TheFeederThreadTakesTheDoorsChangesAndEndsOnShutdown) {
    const test_support::ScratchDir dir("halvex-alsa");
    setenv("ALSA_CONFIG_PATH", dir.Write("asound.conf", "pcm.!default { type null }\n").c_str(), 1);
    std::string error;
    auto sink = pc::host::MakeAudioSound(error);
    ASSERT_TRUE(sink) << error;
    // C, E and G of octave 4 as timer divisors, then silence; the pause
    // after each round is longer than the feeder's idle stop, so the next
    // round starts the stream again.
    for (int round = 0; round < 3; ++round) {
        for (uint32_t divisor : {4560u, 3620u, 3044u}) {
            sink->Change(0, divisor);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sink->Change(0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    sink->Change(0, 4560);
    sink->Shutdown(0);
    sink.reset();
    unsetenv("ALSA_CONFIG_PATH");
}

}  // namespace
