// The drop-file readers: one per BBS type, each filling DoorSession.
#pragma once

#include <cstdint>

#include "common/string255.h"

int16_t PortDigitOf(const String255& line);
void TrimSpaces(String255& text);

void ReadDoorSys();
void ReadDorinfo();
void ReadChainTxt();
void ReadCallinfo();
void ReadSfdoors();
void ReadPcboard();
void ReadHalvexSys();
void ReadDoor32Sys();
