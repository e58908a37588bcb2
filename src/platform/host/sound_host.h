// The host's speaker sinks, chosen by HALVEX_SOUND. Platform code only.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/speaker.h"

namespace pc::host {

// Each maker gives a working sink, or nullptr with one line (no newline) in
// error saying what failed.

// "MS FREQ" per change on the PC clock (0 when the tone stops), flushed at
// every line.
std::unique_ptr<detail::SpeakerSink> MakeLogSound(const std::string& path, std::string& error);
// What would sound, as a WAV file: mono, 44100 Hz, 16 bits. Sample n is the
// PC clock's n / 44100 seconds since the door started. The header is
// rewritten whenever samples are added, so the file is valid at every moment.
constexpr int kWavRate = 44100;
std::unique_ptr<detail::SpeakerSink> MakeWavSound(const std::string& path, std::string& error);
// The Linux console's speaker (KIOCSOUND) or the evdev pcspkr device.
std::unique_ptr<detail::SpeakerSink> MakePcSpeakerSound(std::string& error);
// Square waves on the host's sound output (ALSA), when built with it.
std::unique_ptr<detail::SpeakerSink> MakeAudioSound(std::string& error);

// A HALVEX_SOUND value as a sink: nullptr for none. When a named choice
// cannot work (or the value is not one we know) the message says so in one
// line and the speaker stays silent; auto falls back without a word, and
// looks for a device only when the speaker first sounds.
std::unique_ptr<detail::SpeakerSink> MakeSoundFor(const std::string& setting, std::string& message);

// The speaker's sink on this host: HALVEX_SOUND as the host's environment
// gives it, and what MakeSoundFor has to say as a plain line on the sysop's
// terminal (standard error without one).
std::unique_ptr<detail::SpeakerSink> MakeSpeakerSinkFor(Host& host);

}  // namespace pc::host
