// Whether a named file is there to be read.
#pragma once

#include "door/string255.h"

bool FileExists(const String255& name);
