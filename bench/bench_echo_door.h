// The echo door of the key benchmarks: this build's own code on the host
// back-end, waiting in DoorReadKey and sending back every key it returns,
// on COM1 at the rate set before it starts. It sends '>' once it waits.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "door/console/status.h"
#include "door/io/input.h"
#include "door/io/serial.h"
#include "door/session/session.h"
#include "platform/host/host.h"
#include "platform/pc.h"
#include "viewer/door_state.h"

namespace bench_echo {

inline int32_t& EchoRateBps() {
    static int32_t rate_bps = 38400;
    return rate_bps;
}

inline void EchoDoor() {
    ResetDoorState();
    DoorSession.UserName = "Echo Caller";
    DoorSession.BaudRate = EchoRateBps();
    DoorSession.ComPort = 1;
    ComOpen(1);
    ComSetParams(EchoRateBps(), 8, 0, 1);
    pc::TimeOfDay now = pc::DosGetTime();
    DoorSession.StartTime = {now.hour, now.minute, now.second};
    pc::ConTakeOver();
    pc::ConWindow(1, 1, 80, 23);
    DrawStatusLine(true);
    ComSendChar('>');  // ready
    for (;;) ComSendChar(DoorReadKey());
}

// Starts the echo door in a child process with door_end as its line
// (fd:3,raw, no console, no sound); the child closes close_in_child first
// (the caller's end, which must not stay open in the door).
inline pid_t StartEchoDoor(int door_end, int close_in_child) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (close_in_child >= 0) close(close_in_child);  // before the dup2: it may be descriptor 3 itself
    dup2(door_end, 3);
    setenv("HALVEX_COM1", "fd:3,raw", 1);
    setenv("HALVEX_CONSOLE", "none", 1);
    setenv("HALVEX_SOUND", "none", 1);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 2);
    char name[] = "echo-door";
    char* argv[] = {name, nullptr};
    pc::host::Run(1, argv, EchoDoor);
}

}  // namespace bench_echo
