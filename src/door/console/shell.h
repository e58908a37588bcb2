// The sysop's shell to the command interpreter and back.
#pragma once

void ShellToDos();
