// The sysop's keys that belong to the console: Alt-D shells out, F10 starts a
// chat unless one is running, HOME switches the status area between the
// caller's page and the key help page. Every other extended key does nothing.
#include "door/console/connect.h"

#include <cstdint>

#include "door/console/chat.h"
#include "door/console/shell.h"
#include "door/console/status.h"
#include "door/io/console_hooks.h"

namespace {

constexpr uint8_t kKeyAltD = 0x20;
constexpr uint8_t kKeyF10 = 0x44;
constexpr uint8_t kKeyHome = 0x47;

void ConsoleSysopKey(uint8_t extended_code) {
    switch (extended_code) {
    case kKeyAltD: ShellToDos(); break;
    case kKeyF10:
        if (!Chat.ChatActive) ChatMode();
        break;
    case kKeyHome:
        StatusLine.StatusHelpShown = !StatusLine.StatusHelpShown;
        DrawStatusLine(true);
        break;
    default: break;
    }
}

}  // namespace

void ConnectConsole() {
    Console.DrawStatusLine = DrawStatusLine;
    Console.SysopKey = ConsoleSysopKey;
}
