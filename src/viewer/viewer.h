// The viewer: main loop, menus, file display, prompt and furniture.
#pragma once

#include <cstdint>

#include "common/string255.h"

extern const char* const ViewerTitle;
extern bool KeepViewing;
extern bool FileChosen;
extern String255 CategoryFile;
extern String255 ChosenFile;
extern uint8_t LastKey;

[[noreturn]] void RunViewer();
