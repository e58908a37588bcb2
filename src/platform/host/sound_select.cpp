// HALVEX_SOUND: which host sink the speaker drives.
#include <string>

#include "platform/host/sound_host.h"

namespace pc::host {
namespace {

// HALVEX_SOUND=auto: the first device that works, looked for when the
// speaker first sounds. Most sessions never play a note, and opening the
// host's sound output (a sound server's connection among it) would only
// delay the caller's first screen; auto reports nothing either way, so
// nothing is lost by waiting.
class SoundWhenFirstHeard : public detail::SpeakerSink {
public:
    void Change(uint64_t pc_ns, uint32_t divisor) override {
        if (Audible()) device_->Change(pc_ns, divisor);
    }
    void Shutdown(uint64_t pc_ns) override {
        if (device_) device_->Shutdown(pc_ns);
    }
    bool Audible() override {
        if (!looked_) {
            looked_ = true;
            std::string error;
            device_ = MakeAudioSound(error);
            if (!device_) device_ = MakePcSpeakerSound(error);
        }
        return device_ != nullptr;
    }

private:
    bool looked_ = false;
    std::unique_ptr<detail::SpeakerSink> device_;
};

}  // namespace

std::unique_ptr<detail::SpeakerSink> MakeSoundFor(const std::string& setting, std::string& message) {
    message.clear();
    std::string error;
    std::unique_ptr<detail::SpeakerSink> sink;
    if (setting.empty() || setting == "auto") return std::make_unique<SoundWhenFirstHeard>();
    if (setting == "none") return nullptr;
    if (setting == "audio") {
        sink = MakeAudioSound(error);
    } else if (setting == "pcspkr") {
        sink = MakePcSpeakerSound(error);
    } else if (setting.rfind("wav:", 0) == 0 && setting.size() > 4) {
        sink = MakeWavSound(setting.substr(4), error);
    } else if (setting.rfind("log:", 0) == 0 && setting.size() > 4) {
        sink = MakeLogSound(setting.substr(4), error);
    } else {
        error = "unknown value \"" + setting + "\" (auto, none, audio, pcspkr, wav:PATH or log:PATH)";
    }
    if (!sink) message = "HALVEX_SOUND: " + error + "; the speaker is silent";
    return sink;
}

std::unique_ptr<detail::SpeakerSink> MakeSpeakerSinkFor(Host& host) {
    std::string message;
    std::unique_ptr<detail::SpeakerSink> sink = MakeSoundFor(host.GetEnv("HALVEX_SOUND"), message);
    if (!message.empty()) {
        message += "\r\n";
        host.PlainWrite(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    }
    return sink;
}

}  // namespace pc::host
