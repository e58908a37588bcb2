// The PC speaker as the machine models it: timer channel 2 (ports 42h, 43h)
// and the speaker gate (port 61h) turned into "a tone of this divisor from
// this moment" / "silence from this moment" changes, which the device hands
// to the sink its back-end makes (Host::MakeSpeakerSink: the host's sound
// output, a WAV file or a log as HALVEX_SOUND says, or the test back-end's
// recorder).
// Only src/platform/ includes this header.
#pragma once

#include <cstdint>

namespace pc::detail {

// The 8254's input clock: 14.31818 MHz / 12.
constexpr double kPitHz = 1193182.0;
// The count of the BIOS's beep, which it leaves in channel 2 after its
// start-up beep; the console's BEL sounds at it too.
constexpr uint32_t kBiosBeepDivisor = 1331;

// The tone a divisor gives (1..65536; the 8254 reads a count of 0 as 65536),
// rounded to whole hertz: what the speaker log and the test recorder report.
uint32_t SpeakerDivisorHz(uint32_t divisor);

// Where the speaker's changes go. A change carries the PC clock (ns since the
// machine started, already scaled by HALVEX_TIMESCALE) and the divisor of the
// tone that sounds from then on, 0 for silence. Changes arrive in time order
// and only when the sound actually changes.
class SpeakerSink {
public:
    virtual ~SpeakerSink() = default;
    virtual void Change(uint64_t pc_ns, uint32_t divisor) = 0;
    // Sinks that write what sounds as time passes (a WAV file) ask for a call
    // at the machine's touch points while a tone lasts.
    virtual bool WantsTicks() const { return false; }
    virtual void Tick(uint64_t /*pc_ns*/) {}
    // The program ends: silence, flush, give the host device back.
    virtual void Shutdown(uint64_t /*pc_ns*/) {}
    // Whether what the sink is given is heard (or kept); a sink that finds
    // its device only when first asked looks for it now.
    virtual bool Audible() { return true; }
};

// The console's BEL: a short beep on the speaker, not waited for. False
// when the speaker has no sink, so nothing would be heard.
bool SpeakerBeep();
// When (PC ns) the console's last beep ends, 0 when none sounds.
uint64_t SpeakerBeepEndPcNs();

}  // namespace pc::detail
