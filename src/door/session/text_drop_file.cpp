// The frame of the text drop-file readers (see text_drop_file.h).
#include "door/session/text_drop_file.h"

#include "door/session/config.h"
#include "door/session/session.h"
#include "sharefile/fileexists.h"

void ReadTextDropFile(const DropFormat& format, void (*read_lines)(SetupTextFile& file)) {
    const String255 path = DoorSession.DropPath + format.file_name;
    const String255 shown = UpperString(DoorSession.DropPath);
    if (!FileExists(path)) FatalSetupError(String255("\xFE ERROR: ") + shown + format.not_found);
    SetupTextFile file;
    if (OpenSetupText(file, path.str()) != 0)
        FatalSetupError(String255("\xFE ERROR opening file:  ") + shown + format.open_error);
    read_lines(file);
    uint16_t close_rc = CloseSetupText(file);
    // The line reader returns nothing, so its failures show only in the latched file.Error. The
    // check waits until after the close, which lets one message cover both a failed read and a
    // failed close.
    if (file.Error || close_rc) FatalSetupError(String255(format.read_error_head) + shown + format.read_error_tail);
}

int32_t NumberOrZero(const String255& text) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    std::size_t i = start;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return 0;
    // ParseSetupNumber would also take "$" and hexadecimal digits, so this loop rules them out
    // first: "$1F" gives 0. A trailing blank fails too, so "12 " gives 0.
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return 0;
    int32_t value = 0;
    const char* p = reinterpret_cast<const char*>(text.ch) + start;
    // Only the range can still fail here: "3000000000" is all digits but exceeds 32 bits, so it
    // gives 0.
    if (!ParseSetupNumber(p, text.size() - start, value)) return 0;
    return value;
}
