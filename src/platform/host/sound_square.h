// The square wave that the audio sink plays: a band-limited (polyBLEP)
// square at the timer's frequency, started and stopped through a short ramp
// so that a tone neither clicks on nor off, and kept in phase when one tone
// runs straight into the next. Platform code only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/speaker.h"

namespace pc::host {

class SquareVoice {
public:
    static constexpr double kRampSeconds = 0.002;
    static constexpr double kHighestTone = 20000.0;  // above it nothing audible sounds
    static constexpr double kAmplitude = 0.25 * 32767.0;

    explicit SquareVoice(unsigned rate) : rate_(rate), ramp_step_(1.0 / (kRampSeconds * rate)) {}

    // What sounds from the next sample on: a timer divisor, 0 for silence.
    void Set(uint32_t divisor) {
        double hz = divisor ? detail::kPitHz / divisor : 0.0;
        if (hz > kHighestTone) hz = 0.0;
        target_ = hz > 0.0 ? 1.0 : 0.0;
        if (hz > 0.0) {
            if (envelope_ == 0.0) phase_ = 0.0;
            hz_ = hz;  // while ramping down, the old tone fades at its own pitch
        }
    }

    int16_t Next() {
        if (envelope_ < target_) envelope_ = std::min(target_, envelope_ + ramp_step_);
        if (envelope_ > target_) envelope_ = std::max(target_, envelope_ - ramp_step_);
        if (envelope_ == 0.0) return 0;
        double dt = hz_ / rate_;
        double value = (phase_ < 0.5 ? 1.0 : -1.0) + Blep(phase_, dt) - Blep(std::fmod(phase_ + 0.5, 1.0), dt);
        phase_ += dt;
        if (phase_ >= 1.0) phase_ -= 1.0;
        return static_cast<int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * envelope_ * kAmplitude));
    }

    // Nothing sounds and nothing is fading out.
    bool Silent() const { return envelope_ == 0.0 && target_ == 0.0; }

private:
    static double Blep(double t, double dt) {
        if (t < dt) {
            t /= dt;
            return t + t - t * t - 1.0;
        }
        if (t > 1.0 - dt) {
            t = (t - 1.0) / dt;
            return t * t + t + t + 1.0;
        }
        return 0.0;
    }

    double rate_;
    double ramp_step_;
    double hz_ = 0.0;
    double phase_ = 0.0;
    double envelope_ = 0.0;
    double target_ = 0.0;
};

}  // namespace pc::host
