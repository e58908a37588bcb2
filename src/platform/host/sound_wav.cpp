// HALVEX_SOUND=wav:PATH: what the speaker would sound, as a WAV file.
//
// The file holds the PC clock from the door's start to the last change (or
// the end of the door while a tone sounds): silence before the first note is
// written out, so a tone's first sample sits at the PC time it started.
// Samples are added at every change and, while a tone lasts, at the
// machine's touch points every 50 ms; the header's sizes are rewritten each
// time, so a door ended by a signal still leaves a valid file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/host/sound_host.h"

namespace pc::host {
namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr int16_t kAmplitude = 8000;
constexpr double kHighestTone = 20000.0;          // above this nothing audible is written
constexpr uint64_t kTickSamples = kWavRate / 20;  // 50 ms
constexpr uint64_t kMaxSamples = (0xFFFFFFFFull - kHeaderBytes) / 2;
constexpr std::size_t kChunkSamples = 4096;

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

class WavSound : public detail::SpeakerSink {
public:
    explicit WavSound(FILE* file) : file_(file) {}
    ~WavSound() override { Close(); }

    bool Start() { return WriteHeader() && std::fflush(file_) == 0; }

    void Change(uint64_t pc_ns, uint32_t divisor) override {
        RenderTo(SampleAt(pc_ns));
        if (divisor_ == 0) phase_ = 0.0;  // a tone starts at the top of its wave
        divisor_ = divisor;
    }

    bool WantsTicks() const override { return true; }
    void Tick(uint64_t pc_ns) override {
        uint64_t at = SampleAt(pc_ns);
        if (divisor_ != 0 && at >= written_ + kTickSamples) RenderTo(at);
    }

    void Shutdown(uint64_t pc_ns) override {
        if (divisor_ != 0) Change(pc_ns, 0);
        Close();
    }

private:
    static uint64_t SampleAt(uint64_t pc_ns) { return (pc_ns * kWavRate + 500'000'000ull) / 1'000'000'000ull; }

    bool WriteHeader() {
        uint8_t h[kHeaderBytes] = {};
        auto data_bytes = static_cast<uint32_t>(written_ * 2);
        std::memcpy(h, "RIFF", 4);
        Put32(h + 4, 36 + data_bytes);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        Put32(h + 16, 16);
        Put16(h + 20, 1);  // PCM
        Put16(h + 22, 1);  // mono
        Put32(h + 24, kWavRate);
        Put32(h + 28, kWavRate * 2);  // bytes a second
        Put16(h + 32, 2);             // bytes a frame
        Put16(h + 34, 16);            // bits a sample
        std::memcpy(h + 36, "data", 4);
        Put32(h + 40, data_bytes);
        return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) == sizeof h;
    }

    void RenderTo(uint64_t target) {
        if (!file_) return;
        target = std::min(target, kMaxSamples);
        if (target <= written_) return;
        if (std::fseek(file_, static_cast<long>(kHeaderBytes + written_ * 2), SEEK_SET) != 0) return Fail();
        double hz = divisor_ ? detail::kPitHz / divisor_ : 0.0;
        bool audible = hz > 0.0 && hz <= kHighestTone;
        double step = hz / kWavRate;
        std::vector<uint8_t> chunk;
        chunk.reserve(kChunkSamples * 2);
        while (written_ < target) {
            chunk.clear();
            std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kChunkSamples, target - written_));
            for (std::size_t i = 0; i < n; ++i) {
                int16_t sample = 0;
                if (audible) {
                    sample = phase_ < 0.5 ? kAmplitude : static_cast<int16_t>(-kAmplitude);
                    phase_ += step;
                    if (phase_ >= 1.0) phase_ -= 1.0;
                }
                chunk.push_back(static_cast<uint8_t>(sample & 0xFF));
                chunk.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
            }
            if (std::fwrite(chunk.data(), 1, chunk.size(), file_) != chunk.size()) return Fail();
            written_ += n;
        }
        if (!WriteHeader() || std::fflush(file_) != 0) Fail();
    }

    void Fail() { Close(); }  // a full disk ends the recording, not the door

    void Close() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }

    FILE* file_ = nullptr;
    uint64_t written_ = 0;  // samples in the file
    uint32_t divisor_ = 0;
    double phase_ = 0.0;  // position in the current wave, 0..1
};

}  // namespace

std::unique_ptr<detail::SpeakerSink> MakeWavSound(const std::string& path, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "w+b");
    if (!file) {
        error = "cannot create the sound file " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    auto sink = std::make_unique<WavSound>(file);
    if (!sink->Start()) {
        error = "cannot write the sound file " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return sink;
}

}  // namespace pc::host
