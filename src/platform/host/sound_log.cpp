// HALVEX_SOUND=log:PATH: one line per change of the speaker.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/host/sound_host.h"

namespace pc::host {
namespace {

// Owns the open file from construction until Shutdown or the destructor closes it.
class LogSound : public detail::SpeakerSink {
public:
    explicit LogSound(FILE* file) : file_(file) {}
    ~LogSound() override { Close(); }

    void Change(uint64_t pc_ns, uint32_t divisor) override {
        sounding_ = divisor != 0;
        if (!file_) return;
        // Whole milliseconds, rounded down: 1'999'999 ns is logged as 1, so changes close together
        // can share a stamp.
        std::fprintf(file_, "%" PRIu64 " %" PRIu32 "\n", static_cast<uint64_t>(pc_ns / 1'000'000u),
                     detail::SpeakerDivisorHz(divisor));
        std::fflush(file_);
    }

    // The door's end silences the speaker, and the log says when.
    void Shutdown(uint64_t pc_ns) override {
        // Has to run before Close, because Change writes nothing once file_ is null; a speaker
        // already silent adds no line.
        if (sounding_) Change(pc_ns, 0);
        Close();
    }

private:
    void Close() {
        if (file_) std::fclose(file_);
        // Cleared so that the destructor's Close after a Shutdown does not close the file twice.
        file_ = nullptr;
    }
    FILE* file_ = nullptr;
    bool sounding_ = false;
};

}  // namespace

std::unique_ptr<detail::SpeakerSink> MakeLogSound(const std::string& path, std::string& error) {
    // Mode "w" empties a log already at this path.
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = "cannot create the sound log " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<LogSound>(file);
}

}  // namespace pc::host
