// STUB: replaced by the chat work.
#include "door/console/chat.h"

uint8_t ChatActive = 0;
ScreenImage ChatScreen;
void ChatMode() {}
void ChatPutChar(uint8_t) {}
