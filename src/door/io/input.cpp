// STUB: replaced by the key input work.
#include "door/io/input.h"

uint8_t DoorReadKey() { return 27; }
uint8_t LocalReadKey() { return 0; }
int16_t MinutesOn() { return 0; }
int16_t TimeLeft() { return 60; }
