// The door's configuration file, the local logon, and the text-file reading
// rules that the configuration and drop files share.
#pragma once

#include <cstdint>

#include "common/string255.h"

void ReadDoorConfig();
String255 UpperString(const String255& s);
// Two BELs, the message and a line end on the local console; exit code 0.
[[noreturn]] void FatalSetupError(const String255& message);
