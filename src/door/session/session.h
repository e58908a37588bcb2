// The door session record: who the caller is, what the configuration says,
// and the few facts the start-up fixes. One global instance for the whole run.
#pragma once

#include <cstdint>

#include "common/string255.h"

struct StartTimeOfDay {
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
};

struct DoorSessionRecord {
    String255 UserName;
    String255 FirstName;
    String255 ProgramTitle;
    String255 UserCity;
    String255 UserPhone;
    uint8_t AnsiEnabled = 1;
    int16_t SecurityLevel = 0;
    int32_t BaudRate = 0;  // 0: a local session
    int16_t MinutesLeft = 60;
    String255 BbsName;
    String255 ConfigLine4;
    int32_t LockedBaud = 0;
    String255 DropPath;
    uint16_t VideoSegment = 0xB800;
    int16_t ComPort = 0;
    StartTimeOfDay StartTime;
};

extern DoorSessionRecord DoorSession;

// The session is remote exactly when the whole 32-bit rate is non-zero.
inline bool RemoteSession() { return DoorSession.BaudRate != 0; }
