/*
 * Records the speaker's tone changes in a list that tests read, with times in whole milliseconds
 * and pitches in whole hertz.
 */
#include "platform/test/test_speaker.h"

#include "platform/speaker.h"

namespace pc::test {
namespace {

std::vector<SpeakerChange> changes;
uint32_t sounding = 0;

class RecordingSink : public detail::SpeakerSink {
public:
    void Change(uint64_t pc_ns, uint32_t divisor) override {
        sounding = detail::SpeakerDivisorHz(divisor);
        changes.push_back({pc_ns / 1'000'000ull, sounding});
    }
    void Shutdown(uint64_t pc_ns) override {
        if (sounding != 0) Change(pc_ns, 0);
    }
};

}  // namespace

std::unique_ptr<detail::SpeakerSink> StartSpeakerRecord(bool silent) {
    ClearSpeakerChanges();
    sounding = 0;
    if (silent) return nullptr;
    return std::make_unique<RecordingSink>();
}

std::vector<SpeakerChange> SpeakerChanges() { return changes; }
void ClearSpeakerChanges() { changes.clear(); }
uint32_t SpeakerFrequency() { return sounding; }
int BeepsSounded() {
    const uint32_t beep_hz = detail::SpeakerDivisorHz(detail::kBiosBeepDivisor);
    int beeps = 0;
    // Compared in whole hertz, as the list holds no divisors: 1331 gives 896.
    for (const SpeakerChange& c : changes) beeps += c.frequency == beep_hz;
    return beeps;
}
uint32_t SpeakerHzFor(uint32_t requested_hz) {
    // The divisor must fit 16 bits: 19 Hz gives 62799, while 18 Hz would give 66287.
    if (requested_hz <= 18) return 0;
    // For 2000 Hz the integer division gives 596, which sounds at 2002 Hz.
    return detail::SpeakerDivisorHz(1193181u / requested_hz);
}

}  // namespace pc::test
