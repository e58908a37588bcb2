// Whether a named file is there to be read.
#pragma once

#include "common/string255.h"

bool FileExists(const String255& name);
