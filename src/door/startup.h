// Door start-up and shut-down.
#pragma once

struct StartupState {
    bool ExitProcRan = false;  // DoorExitProc has done its work once
};
extern StartupState Startup;

void DoorInit();
void DoorExitProc();
