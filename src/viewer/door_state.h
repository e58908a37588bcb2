// The door's state as a fresh start of the program has it.
#pragma once

// Puts every module's state back to its starting values: the session
// record, the local ANSI interpreter and its memo of parameter texts, the
// serial driver, the status area, chat and shell, the exit procedure's
// latch, the share layer's open mode, the picture rules, the viewing loop
// and the music player; and connects the console to the input and output,
// as DoorInit does. The platform's state is the machine's own: boot a fresh
// machine first, then call this.
// A test fixture, a fuzz target or a benchmark calls it before it sets up
// what it needs, so nothing one run leaves behind reaches the next.
//
// A port the last run left open is not closed here (that would drive the
// old machine's UART): close it with ComClose before booting the new one.
void ResetDoorState();
