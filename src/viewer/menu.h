// The selection menu over list files.
#pragma once

#include <cstdint>

#include "door/string255.h"

struct ListLine {
    String255 Name;
    String255 Description;
    int16_t Level = 0;
};

String255 SelectFromList(const String255& file_name, const String255& title);
ListLine ParseListLine(const String255& line);
bool ListFileFound(const String255& name);
