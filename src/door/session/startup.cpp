// STUB: replaced by the session set-up work.
#include "door/session/startup.h"

void DoorInit() {}
void DoorExitProc() {}
