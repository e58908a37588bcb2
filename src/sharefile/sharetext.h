// Share-aware text files: reading files that other processes may hold open,
// with DOS sharing modes, whole-file locks and a buffered text layer.
#pragma once

#include <cstdint>

#include "door/string255.h"

struct TextFileRecord;
using TextDriverEntry = uint16_t (*)(TextFileRecord& file);

enum class TextFileState : uint16_t { Closed, Input, Output, InOut };

struct TextFileRecord {
    uint16_t Handle = 0xFFFF;
    TextFileState State = TextFileState::Closed;
    uint16_t BufSize = 128;
    uint16_t BufPos = 0;
    uint16_t BufEnd = 0;
    uint8_t* BufPtr = nullptr;
    TextDriverEntry OpenEntry = nullptr;
    TextDriverEntry InOutEntry = nullptr;
    TextDriverEntry FlushEntry = nullptr;
    TextDriverEntry CloseEntry = nullptr;
    char Name[80] = {};
    uint8_t Buffer[128] = {};
    uint16_t PendingError = 0;   // the text layer's I/O result, 0 = none
};

extern uint8_t ShareOpenMode;

bool ShareInstalled();
bool OpenSharedText(TextFileRecord& file, const String255& name, uint16_t access, uint16_t sharing);
uint16_t LockWholeFile(TextFileRecord& file);
void UnlockWholeFile(TextFileRecord& file);
uint16_t LockRegion(uint16_t handle, uint32_t offset, uint32_t length);
void UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length);
void AssignSharedText(TextFileRecord& file, const String255& name);

uint16_t SharedTextOpen(TextFileRecord& file);
uint16_t SharedTextRead(TextFileRecord& file);
uint16_t SharedTextWrite(TextFileRecord& file);
uint16_t SharedTextFlush(TextFileRecord& file);
uint16_t SharedTextClose(TextFileRecord& file);
uint16_t SharedTextSeekEnd(TextFileRecord& file);

// The text layer's line reading on an open record.
String255 TextReadLine(TextFileRecord& file);
bool TextEof(TextFileRecord& file);
uint16_t TextClose(TextFileRecord& file);
