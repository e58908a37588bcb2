// HALVEX_SOUND=pcspkr: the machine's own PC speaker under Linux, through the
// console's KIOCSOUND (which takes the timer divisor itself) or, failing
// that, the evdev pcspkr device (which takes the frequency).
#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host/sound_host.h"
#include "platform/host/signals.h"
#include "platform/machine.h"

namespace pc::host {
namespace {

enum class Way { Console, Evdev };

// A door that crashes mid-tone must not leave the machine beeping: the crash
// path silences the speaker with nothing but a system call.
std::atomic<int> crash_fd{-1};
std::atomic<bool> crash_evdev{false};
bool crash_restore_added = false;

void SilenceOnCrash() {
    int fd = crash_fd.load();
    if (fd < 0) return;
    if (!crash_evdev.load()) {
        ioctl(fd, KIOCSOUND, 0UL);
        return;
    }
    input_event ev{};
    ev.type = EV_SND;
    ev.code = SND_TONE;
    if (write(fd, &ev, sizeof ev) < 0) return;
}

class PcSpeakerSound : public detail::SpeakerSink {
public:
    PcSpeakerSound(int fd, Way way) : fd_(fd), way_(way) {
        crash_evdev.store(way == Way::Evdev);
        crash_fd.store(fd);
        if (!crash_restore_added) AddCrashRestore(SilenceOnCrash);
        crash_restore_added = true;
    }
    ~PcSpeakerSound() override { Close(); }

    void Change(uint64_t, uint32_t divisor) override { Sound(divisor); }

    void Shutdown(uint64_t) override { Close(); }

private:
    void Sound(uint32_t divisor) {
        if (fd_ < 0) return;
        if (way_ == Way::Console) {
            // The console takes a count of the timer; 65536 does not fit.
            ioctl(fd_, KIOCSOUND, static_cast<unsigned long>(divisor > 65535 ? 65535 : divisor));
            return;
        }
        input_event ev{};
        ev.type = EV_SND;
        ev.code = SND_TONE;
        ev.value = static_cast<int>(detail::SpeakerDivisorHz(divisor));
        if (write(fd_, &ev, sizeof ev) < 0) return;
    }

    void Close() {
        if (fd_ < 0) return;
        Sound(0);
        crash_fd.store(-1);
        close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    Way way_;
};

int OpenConsole() {
    for (const char* path : {"/dev/tty", "/dev/tty0", "/dev/console"}) {
        int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        if (ioctl(fd, KIOCSOUND, 0UL) == 0) return fd;
        close(fd);
    }
    return -1;
}

int OpenEvdev() {
    for (int n = 0; n < 32; ++n) {
        std::string path = "/dev/input/event" + std::to_string(n);
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) continue;
        unsigned long sounds = 0;
        if (ioctl(fd, EVIOCGBIT(EV_SND, sizeof sounds), &sounds) >= 0 && (sounds & (1UL << SND_TONE))) return fd;
        close(fd);
    }
    return -1;
}

}  // namespace

std::unique_ptr<detail::SpeakerSink> MakePcSpeakerSound(std::string& error) {
    int fd = OpenConsole();
    if (fd >= 0) return std::make_unique<PcSpeakerSound>(fd, Way::Console);
    fd = OpenEvdev();
    if (fd >= 0) return std::make_unique<PcSpeakerSound>(fd, Way::Evdev);
    error = "pcspkr: no Linux console speaker (KIOCSOUND) or pcspkr input device may be used here";
    return nullptr;
}

}  // namespace pc::host
