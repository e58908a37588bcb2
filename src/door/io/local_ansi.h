// The door's own small ANSI interpreter onto the local console window.
#pragma once

#include <cstdint>

#include "door/string255.h"

extern String255 EscBuffer;
extern int16_t SavedCursorX;
extern int16_t SavedCursorY;

void LocalWrite(const String255& text);
// The same for a run of bytes of any length (halvex-render feeds whole files).
void LocalWriteBytes(const uint8_t* bytes, std::size_t count);
void LocalAnsiChar(uint8_t b);
// Leading decimal digits of text as a 16-bit number (wrapping); text keeps the rest.
uint16_t TakeNumber(String255& text);
