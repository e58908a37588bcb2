// Any bytes as a chat: the caller's bytes on the line, with the sysop's keys
// mixed in (a byte FFh takes the next byte as a sysop key, 00h the one after
// as an extended key's scan code). The sysop's ESC at the end must end the
// chat, and the screen from before it must be back on rows 1-23, with the
// cursor and colour as they were, whatever the caller sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "door/console/chat.h"
#include "door/console/status.h"
#include "door/io/dual_output.h"
#include "door/io/local_ansi.h"
#include "door/io/serial.h"
#include "door/session/session.h"
#include "fuzz_remote_door.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "platform/test/test_line.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

using fuzz_remote::kCom;
constexpr uint8_t kF9 = 0x43;

void BootRemoteDoor() {
    fuzz_remote::BootRemoteDoor();
    DoorSetColor(14, 1);
    for (int i = 1; i <= 22; ++i) DoorWriteLn(std::string("menu line ") + std::to_string(i));
    DoorGotoXY(7, 9);
    DoorSetColor(10, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    BootRemoteDoor();
    ScreenImage before;
    SaveScreen(1, 1, 80, 25, before.bytes);
    const uint8_t attr_before = CurrentAttr;

    std::string caller;
    uint64_t key_ms = 10;
    bool door_may_end = false;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0xFF || i + 1 >= size) {
            caller += static_cast<char>(data[i]);
            continue;
        }
        uint8_t key = data[++i];
        if (key == 27) key = 'e';  // only the last key ends the chat
        if (key == 0 && i + 1 < size) {
            const uint8_t scan = data[++i];
            door_may_end |= scan == kF9;
            pc::test::PushKeyAt(key_ms++, 0, scan);
        } else if (key != 0) {
            pc::test::PushKeyAt(key_ms++, key);
        }
    }
    // A byte after everything ends any XOFF pause the caller's bytes began, so
    // the door's own output is never held for good.
    caller += 'z';
    pc::test::CallerSends(kCom, caller);
    pc::test::PushKeyAt(key_ms + 5000, 27);

    const int code = pc::test::Run([] { ChatMode(); });
    Check(code == 0);
    if (door_may_end && Chat.ChatActive) return 0;  // F9 ended the door inside the chat
    Check(Chat.ChatActive == 0);
    const uint8_t* video = pc::VideoMemory(DoorSession.VideoSegment);
    // Rows 1-22 and row 23 up to column 78 are the saved screen again.
    Check(std::memcmp(video, before.bytes, 22 * 160 + 78 * 2) == 0);
    Check(pc::ConWhereX() == 7 && pc::ConWhereY() == 9);
    Check(CurrentAttr == attr_before);
    return 0;
}
