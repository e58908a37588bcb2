// Where the door's input and output reach the sysop's console above them.
#pragma once

#include <cstdint>

// The console sets these when it is connected (ConnectConsole) and the input
// and output call through them, so nothing here names the console and every
// include points down: the status area is drawn at each clear and each wait
// for a key, and the sysop's keys that open the console's own screens (the
// chat, the shell, the key help page) are carried out by the console.
// Before the console is connected they do nothing.
struct ConsoleHooks {
    // Draws the status area (blanked first when clear).
    void (*DrawStatusLine)(bool clear) = [](bool) {};
    // Carries out an extended key the input does not handle itself.
    void (*SysopKey)(uint8_t extended_code) = [](uint8_t) {};
};
extern ConsoleHooks Console;
