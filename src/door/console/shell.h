// The sysop's shell to the command interpreter and back.
#pragma once

#include "door/console/screen_save.h"

struct ShellState {
    ScreenImage ShellScreen;  // the screen from before the shell
};
extern ShellState Shell;

void ShellToDos();
