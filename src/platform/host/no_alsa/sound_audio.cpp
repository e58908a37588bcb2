// HALVEX_SOUND=audio in a build without ALSA.
#include "platform/host/sound_host.h"

namespace pc::host {

std::unique_ptr<detail::SpeakerSink> MakeAudioSound(std::string& error) {
    error = "audio: this build has no sound output (built without ALSA)";
    return nullptr;
}

}  // namespace pc::host
