// The test back-end's speaker: every change of what the speaker sounds, on
// the virtual PC clock. With Options::touch_advance_ns = 0 the times are
// exactly the delays the door waited.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace pc::detail {
class SpeakerSink;
}  // namespace pc::detail

namespace pc::test {

struct SpeakerChange {
    uint64_t ms = 0;         // PC milliseconds since boot
    uint32_t frequency = 0;  // Hz the speaker sounds from then on, 0 = silent
    bool operator==(const SpeakerChange&) const = default;
};

// The changes since boot (or since the last ClearSpeakerChanges), in order.
std::vector<SpeakerChange> SpeakerChanges();
void ClearSpeakerChanges();
// The frequency sounding now, 0 when silent.
uint32_t SpeakerFrequency();
// The frequency the speaker gives for a tone started at the requested
// frequency (the timer divides its clock by 1193181 div frequency).
uint32_t SpeakerHzFor(uint32_t requested_hz);
// The beeps the speaker has started so far (changes to the BIOS beep's
// pitch, as the console's BEL sounds it).
int BeepsSounded();

// The test back-end's side: at each boot the record starts afresh, and the
// speaker's sink records into it (no sink for a silent speaker).
std::unique_ptr<detail::SpeakerSink> StartSpeakerRecord(bool silent);

}  // namespace pc::test
