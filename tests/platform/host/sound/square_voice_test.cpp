// The audio sink's wave: click-free starts and stops, the right pitch, and
// no gap when one tone runs into the next.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/host/sound_square.h"

namespace {

using pc::host::SquareVoice;
// Sample counts in these tests are times at this rate: 200 samples are about 4.5 ms and 4410 are
// 100 ms.
constexpr unsigned kRate = 44100;

// Takes the voice by reference, so each call goes on from where the last one left the wave and its
// ramp.
std::vector<int16_t> Samples(SquareVoice& v, std::size_t n) {
    std::vector<int16_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(v.Next());
    return out;
}

// A cycle changes sign twice, so 523 crossings in half a second give 523 Hz. Zero counts as
// positive, and an empty vector would divide zero by zero.
double Hz(const std::vector<int16_t>& s) {
    int crossings = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        if ((s[i] >= 0) != (s[i - 1] >= 0)) ++crossings;
    return crossings / 2.0 / (static_cast<double>(s.size()) / kRate);
}

TEST(SquareVoice, StartsAndStopsThroughARampOfAFewMilliseconds) {
    SquareVoice v(kRate);
    EXPECT_TRUE(v.Silent());
    v.Set(2281);  // 523 Hz
    std::vector<int16_t> start = Samples(v, 200);
    EXPECT_LT(std::abs(start[0]), SquareVoice::kAmplitude * 0.05) << "starts with a click";
    // Full level is reached within the ramp.
    int peak_late = 0;
    // At 523 Hz a cycle is about 84 samples, so these 100 hold a whole one and its peak.
    for (std::size_t i = 100; i < 200; ++i) peak_late = std::max(peak_late, std::abs(start[i]));
    EXPECT_GT(peak_late, SquareVoice::kAmplitude * 0.9);
    Samples(v, 4410);
    v.Set(0);
    std::vector<int16_t> stop = Samples(v, 200);
    EXPECT_FALSE(stop.empty());
    EXPECT_GT(std::abs(stop[0]) + std::abs(stop[1]), 0) << "the tone fades out rather than stopping dead";
    // Silent within 3 ms, and the last samples before silence are small.
    std::size_t last = 0;
    // With nothing but zeros `last` stays 0 and the limits below would pass, which is why the
    // first two samples are checked above.
    for (std::size_t i = 0; i < stop.size(); ++i)
        if (stop[i] != 0) last = i;
    EXPECT_LT(last, kRate * 3 / 1000);
    EXPECT_LT(std::abs(stop[last]), SquareVoice::kAmplitude * 0.05);
    EXPECT_TRUE(v.Silent());
}

TEST(SquareVoice, SoundsTheTimersFrequency) {
    for (uint32_t divisor : {10847u, 2281u, 1355u, 151u}) {  // 110, 523, 881, 7902 Hz
        SquareVoice v(kRate);
        v.Set(divisor);
        Samples(v, 200);
        double want = pc::detail::kPitHz / divisor;
        // Over half a second one crossing more or less moves the result by 1 Hz; the fixed 2 Hz
        // allows for that on low tones, where 1% of 110 Hz is only 1.1.
        EXPECT_NEAR(Hz(Samples(v, kRate / 2)), want, want * 0.01 + 2) << divisor;
    }
}

TEST(SquareVoice, OneToneRunsIntoTheNextWithoutAGap) {
    SquareVoice v(kRate);
    v.Set(2281);
    Samples(v, 2000);
    v.Set(1355);
    std::vector<int16_t> next = Samples(v, 400);
    int quietest = 32767;
    // Each window of 20 samples is shorter than the new tone's half cycle of about 25, so a dip
    // between the tones shows up as one low peak.
    for (std::size_t i = 0; i < 400; i += 20) {
        int peak = 0;
        for (std::size_t j = i; j < i + 20; ++j) peak = std::max(peak, std::abs(next[j]));
        quietest = std::min(quietest, peak);
    }
    EXPECT_GT(quietest, SquareVoice::kAmplitude * 0.8);
}

TEST(SquareVoice, InaudibleTonesAreSilent) {
    SquareVoice v(kRate);
    // The tone lies above half the sample rate, 22050 Hz, so samples at this rate cannot carry it.
    v.Set(18);  // 66 kHz
    for (int16_t s : Samples(v, 500)) ASSERT_EQ(s, 0);
    EXPECT_TRUE(v.Silent());
}

}  // namespace
