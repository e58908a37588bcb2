// STUB: replaced by the shell work.
#include "door/console/shell.h"

void ShellToDos() {}
