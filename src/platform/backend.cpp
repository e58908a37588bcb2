// The defaults of the seam: a machine with nothing attached.
#include "platform/backend.h"

#include <chrono>

#include "platform/line/transport.h"
#include "platform/pc.h"
#include "platform/speaker.h"

namespace pc {

Host::~Host() = default;

uint64_t Host::MonotonicNs() {
    const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

uint16_t Host::RunProgram(const std::string& /*program*/, const std::string& /*command_tail*/) {
    return dos::kFileNotFound;
}

// The UART reports it as a set-up error naming the port's setting, so a
// program built without a back-end that opens lines says so on its first
// access to a port rather than talking to nobody.
std::unique_ptr<line::Transport> Host::OpenLine(const line::Spec& /*spec*/, int /*com_number*/, std::string& error) {
    error = "this program opens no serial lines";
    return nullptr;
}

std::unique_ptr<detail::SpeakerSink> Host::MakeSpeakerSink() { return nullptr; }

}  // namespace pc
