// Dual output: everything the door shows goes to the local screen through the
// local ANSI emulation and, in a remote session, to the caller's line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/string255.h"
#include "door/io/current_attr.h"

void DoorWrite(const String255& s);
void DoorWriteLn(const String255& s);
// The same for a run of bytes of any length, passed on whole to both paths:
// a picture's line read whole can be far longer than a String255.
void DoorWrite(const char* bytes, std::size_t count);
void DoorWriteLn(const char* bytes, std::size_t count);
void DoorWriteInt(int16_t n);
void DoorSetColor(int16_t fg, int16_t bg);
int16_t DoorGetFore();
int16_t DoorGetBack();
void DoorClrScr();
void DoorGotoXY(int16_t x, int16_t y);
String255 AnsiColorCode(uint16_t attr);
void LocalSetColor(int16_t fg, int16_t bg);
