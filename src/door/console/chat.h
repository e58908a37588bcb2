// Chat between the sysop and the caller.
#pragma once

#include <cstdint>

#include "door/console/screen.h"

extern uint8_t ChatActive;
extern ScreenImage ChatScreen;

void ChatMode();
void ChatPutChar(uint8_t c);
