// Showing one ANSI file to both sides.
#pragma once

#include "door/string255.h"

void ViewAnsiFile(const String255& file_name);
bool NumLockOn();
void ParkCursor();
