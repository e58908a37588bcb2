// Door start-up and shut-down.
#pragma once

void DoorInit();
void DoorExitProc();
