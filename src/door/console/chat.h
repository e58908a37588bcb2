// Chat between the sysop and the caller.
#pragma once

#include <cstdint>

#include "door/console/screen_save.h"

struct ChatState {
    // Set while a chat runs, so that F10 inside it starts no second one.
    uint8_t ChatActive = 0;
    ScreenImage ChatScreen;  // the screen from before the chat
};
extern ChatState Chat;

void ChatMode();
void ChatPutChar(uint8_t c);
