// Share-aware text files: reading files that other processes may hold open,
// with DOS sharing modes, whole-file locks and a buffered text layer.
#pragma once

#include <cstdint>

#include "common/string255.h"

// DOS open-mode bits for OpenSharedText's access and sharing arguments.
constexpr uint16_t kShareAccessRead = 0x00;
constexpr uint16_t kShareAccessWrite = 0x01;
constexpr uint16_t kShareAccessReadWrite = 0x02;
constexpr uint16_t kShareCompatibility = 0x00;
constexpr uint16_t kShareDenyAll = 0x10;
constexpr uint16_t kShareDenyWrite = 0x20;
constexpr uint16_t kShareDenyRead = 0x30;
constexpr uint16_t kShareDenyNone = 0x40;
// The region LockWholeFile covers: from 0, one less than 10^9 bytes.
constexpr uint32_t kWholeFileLockLength = 999'999'999;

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
    // The name, zero-terminated. Room for every String255, so a long path is
    // never cut into the name of another file.
    char Name[256] = {};
    uint8_t Buffer[128] = {};
    uint16_t PendingError = 0;  // the text layer's I/O result, 0 = none
};

struct ShareTextState {
    // The open mode SharedTextOpen uses (access and sharing bits), set by
    // OpenSharedText before each open.
    uint8_t ShareOpenMode = 2;
};
extern ShareTextState ShareText;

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

// The text layer on a record: open for reading through its open entry
// (the layer's reset), read a line, test for end of file, close.
uint16_t TextReset(TextFileRecord& file);
String255 TextReadLine(TextFileRecord& file);
bool TextEof(TextFileRecord& file);
uint16_t TextClose(TextFileRecord& file);
