// STUB: replaced by the dual output work.
#include "door/io/dual_output.h"

void DoorWrite(const String255&) {}
void DoorWriteLn(const String255&) {}
void DoorWriteInt(int16_t) {}
void DoorSetColor(int16_t, int16_t) {}
int16_t DoorGetFore() { return CurrentAttr & 0x0F; }
int16_t DoorGetBack() { return CurrentAttr >> 4; }
void DoorClrScr() {}
void DoorGotoXY(int16_t, int16_t) {}
String255 AnsiColorCode(uint16_t) { return {}; }
void LocalSetColor(int16_t, int16_t) {}
