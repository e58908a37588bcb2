// Chat between the sysop and the caller: both sides' typing shown at once on
// both screens, with a simple word wrap at the right edge, until the sysop
// presses ESC. The screen from before the chat is then drawn again.
#include "door/console/chat.h"

#include "door/console/status.h"
#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/io/serial.h"
#include "door/session/session.h"
#include "platform/pc.h"

ChatState Chat;

namespace {

constexpr uint8_t kEnter = 13;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kSpace = 32;
constexpr uint8_t kBackspace = 8;
constexpr int kLastColumn = 80;
constexpr int kRowCopyColumns = 79;
constexpr int32_t kStatusRefreshSeconds = 60;
constexpr uint32_t kEndPauseMs = 1000;

void WriteByte(uint8_t b) {
    String255 text;
    text += static_cast<char>(b);
    DoorWrite(text);
}

// Enter, space and backspace go out as they are; every other byte, from
// either side, goes through the word wrap.
void ShowTyped(uint8_t k) {
    if (k == kEnter) {
        DoorWriteLn("");
        DoorWriteLn("");
    } else if (k == kSpace || k == kBackspace) {
        WriteByte(k);
    } else {
        ChatPutChar(k);
    }
}

// Refreshes the status area once more than a minute has passed, across
// midnight too.
void RefreshStatusWhenDue(int32_t& last_refresh_s) {
    if (SecondsBetween(last_refresh_s, SecondsSinceMidnight()) > kStatusRefreshSeconds) {
        DrawStatusLine(false);
        last_refresh_s = SecondsSinceMidnight();
    }
}

}  // namespace

void ChatPutChar(uint8_t c) {
    if (pc::ConWhereX() != kLastColumn) {
        WriteByte(c);
        return;
    }
    // The output window starts at screen row 1, so the cursor's row is also
    // the screen row of the copy.
    const int16_t row = static_cast<int16_t>(pc::ConWhereY());
    uint8_t cells[kRowCopyColumns * 2] = {};
    SaveScreen(1, row, kRowCopyColumns, row, cells);

    int space_column = 0;
    for (int column = kRowCopyColumns; column >= 2; --column) {
        if (cells[(column - 1) * 2] == kSpace) {
            space_column = column;
            break;
        }
    }
    if (space_column == 0) {
        // One long word: it simply wraps where the edge falls.
        WriteByte(c);
        return;
    }
    const int word_length = kRowCopyColumns - space_column;
    for (int i = 0; i < word_length; ++i) DoorWrite("\b \b");
    DoorWriteLn(" ");
    for (int column = space_column + 1; column <= kRowCopyColumns; ++column) WriteByte(cells[(column - 1) * 2]);
    WriteByte(c);
}

void ChatMode() {
    Chat.ChatActive = 1;
    int32_t last_refresh_s = SecondsSinceMidnight();
    const int16_t cursor_x = static_cast<int16_t>(pc::ConWhereX());
    const int16_t cursor_y = static_cast<int16_t>(pc::ConWhereY());
    const int16_t fore = DoorGetFore();
    const int16_t back = DoorGetBack();
    SaveScreen(1, 1, 80, 25, Chat.ChatScreen.bytes);

    DoorSetColor(13, 0);
    DoorWriteLn("");
    DoorWriteLn("Chat mode entered..........");
    DoorWriteLn("");

    for (;;) {
        if (RemoteSession() && !CarrierDetected()) pc::Halt(0);
        RefreshStatusWhenDue(last_refresh_s);

        bool handled = false;
        if (pc::KbdKeyPressed()) {
            handled = true;
            DoorSetColor(15, 0);
            // Extended keys (F6, F7, HOME, F9, Alt-D) are carried out inside
            // LocalReadKey and come back as 0; F10 does nothing while
            // ChatActive is set.
            const uint8_t k = LocalReadKey();
            if (k == kEscape) break;
            if (k != 0) ShowTyped(k);
        }
        if (RemoteSession() && ComCharReady()) {
            handled = true;
            DoorSetColor(11, 0);
            // The caller's bytes, ESC and NUL included, are shown only
            // through the door's own screen; the caller cannot end the chat.
            ShowTyped(ComReadChar());
        }
        if (!handled) pc::Idle();
    }

    Chat.ChatActive = 0;
    DoorSetColor(13, 0);
    DoorWriteLn("");
    DoorWriteLn("Chat mode ended..........");
    // Bytes the caller types during the pause stay in the receive ring.
    pc::Delay(kEndPauseMs);
    ResendSavedScreen(Chat.ChatScreen, cursor_x, cursor_y, fore, back);
}
