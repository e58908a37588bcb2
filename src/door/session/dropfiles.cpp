// STUB: replaced by the session set-up work.
#include "door/session/dropfiles.h"

int16_t PortDigitOf(const String255& line) {
    return (line.size() >= 4 && line[3] >= '0' && line[3] <= '9') ? line[3] - '0' : 0;
}
void TrimSpaces(String255&) {}
void ReadDoorSys() {}
void ReadDorinfo() {}
void ReadChainTxt() {}
void ReadCallinfo() {}
void ReadSfdoors() {}
void ReadPcboard() {}
void ReadHalvexSys() {}
void ReadDoor32Sys() {}
