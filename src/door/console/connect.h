// The sysop's console, connected to the door's input and output.
#pragma once

// Sets the input and output's console hooks to the status area and the
// console's sysop keys (Alt-D, F10, HOME). DoorInit connects it; so does
// ResetDoorState, for a test or a benchmark that starts past DoorInit.
void ConnectConsole();
