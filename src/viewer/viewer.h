// The viewer: main loop, menus, file display, prompt, header and frames.
#pragma once

#include <cstdint>

#include "common/string255.h"

extern const char* const ViewerTitle;
// The viewing loop's state: whether it goes on, the category and file the
// caller chose, and the key that ended the last prompt or picture.
struct ViewerState {
    bool KeepViewing = false;
    bool FileChosen = false;
    String255 CategoryFile;
    String255 ChosenFile;
    uint8_t LastKey = 0;
};
extern ViewerState Viewer;

[[noreturn]] void RunViewer();
