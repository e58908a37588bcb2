// The keyboard's Num Lock as HALVEX_NUMLOCK gives it. "auto" asks the Linux
// console for its keyboard flags when the sysop's console is a virtual
// terminal; on any other terminal (xterm, ssh, tmux) the keyboard's state
// cannot be known and Num Lock reads off.
#include <linux/kd.h>
#include <sys/ioctl.h>

#include <cstring>

#include "platform/host/terminal.h"
#include "platform/pc.h"

namespace pc::host {

NumLockSetting ParseNumLockSetting(const char* value) {
    if (value && std::strcmp(value, "on") == 0) return NumLockSetting::kOn;
    if (value && std::strcmp(value, "off") == 0) return NumLockSetting::kOff;
    return NumLockSetting::kAuto;
}

uint8_t NumLockShiftState(NumLockSetting setting, int console_fd) {
    if (setting == NumLockSetting::kOn) return kShiftNumLock;
    if (setting == NumLockSetting::kOff || console_fd < 0) return 0;
    // KDGKBLED gives the keyboard's lock flags (what the BIOS tracks), KDGETLED
    // the lights; both put Num Lock in bit 1. Either fails with ENOTTY on a
    // terminal that is not a VT.
    char flags = 0;
    if (ioctl(console_fd, KDGKBLED, &flags) == 0) return (flags & K_NUMLOCK) ? kShiftNumLock : 0;
    char leds = 0;
    if (ioctl(console_fd, KDGETLED, &leds) == 0) return (leds & LED_NUM) ? kShiftNumLock : 0;
    return 0;
}

}  // namespace pc::host
