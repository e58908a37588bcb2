// The local console's current text attribute.
#pragma once

#include <cstdint>

#include "platform/pc.h"

// The door's name for the console's own attribute byte: every local
// character is drawn with it and the local ANSI interpreter changes it. It is
// a reference, not a copy, so there is one byte and nothing to keep in step;
// door code says CurrentAttr, and only the platform says TextAttr.
inline uint8_t& CurrentAttr = pc::TextAttr;
