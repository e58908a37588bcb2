// STUB: replaced by the local emulation work.
#include "door/io/local_ansi.h"

String255 EscBuffer;
int16_t SavedCursorX = 1;
int16_t SavedCursorY = 1;
void LocalWrite(const String255&) {}
void LocalWriteBytes(const uint8_t*, std::size_t) {}
void LocalAnsiChar(uint8_t) {}
uint16_t TakeNumber(String255&) { return 0; }
