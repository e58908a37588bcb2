// Shared by the fuzz targets that play a remote caller against the door's
// own code on the test back-end: a fresh machine with the screen as the
// door's start-up leaves it and the caller on COM1 at 38400 bps.
#pragma once

#include "door/console/status.h"
#include "door/io/current_attr.h"
#include "door/io/serial.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "viewer/door_state.h"

namespace fuzz_remote {

constexpr int kCom = 1;

inline void BootRemoteDoor() {
    if (SerialDriver.PortOpen) ComClose();
    pc::test::Boot();
    ResetDoorState();
    DoorSession.UserName = "Fuzz Caller";
    DoorSession.BaudRate = 38400;
    DoorSession.ComPort = kCom;
    DoorSession.MinutesLeft = 60;
    DoorSession.StartTime = {12, 0, 0};
    pc::ConTakeOver();
    CurrentAttr = 0x07;
    pc::ConClrScr();
    pc::ConWindow(1, 1, 80, 23);
    ComOpen(kCom);
    ComSetParams(38400, 8, 0, 1);
    DrawStatusLine(true);
}

}  // namespace fuzz_remote
