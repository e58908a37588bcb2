// Key input from both sides, with the carrier, inactivity and time limits and
// the sysop's function keys.
#pragma once

#include <cstdint>

uint8_t DoorReadKey();
uint8_t LocalReadKey();
int16_t MinutesOn();
int16_t TimeLeft();
