// The door's configuration file, the local logon, and the fatal set-up
// error. Everything here writes on the local console directly: before the
// screen is taken over those lines reach the sysop's terminal (or standard
// error without one) as plain text, and nothing goes to the caller.
#include "door/session/config.h"

#include <string>

#include "door/session/dropfiles.h"
#include "door/session/session.h"
#include "door/session/setup_text.h"
#include "platform/pc.h"

namespace {

struct BbsTypeEntry {
    const char* keyword;
    void (*reader)();
};

// Tried in this order; the first keyword that matches chooses the reader.
constexpr BbsTypeEntry kBbsTypes[] = {
    {"GAP", ReadDoorSys}, {"PCB", ReadPcboard},      {"SF", ReadSfdoors},    {"RBBS", ReadDorinfo},
    {"WC", ReadCallinfo}, {"HALVEX", ReadHalvexSys}, {"WWIV", ReadChainTxt}, {"DOOR32", ReadDoor32Sys},
};

void ConsoleWrite(const String255& text) {
    for (std::size_t i = 0; i < text.size(); ++i) pc::ConWriteChar(text[i]);
}

void ConsoleWriteLn(const String255& text) {
    ConsoleWrite(text);
    pc::ConWriteChar(13);
    pc::ConWriteChar(10);
}

void LocalLogon() {
    ConsoleWriteLn("\xFE Local Logon");
    do {
        ConsoleWrite("\xFE Please enter your name: ");
        DoorSession.UserName = String255(pc::ConReadLine());
    } while (DoorSession.UserName.empty());
}

}  // namespace

String255 UpperString(const String255& s) {
    String255 r = s;
    for (std::size_t i = 0; i < r.size(); ++i)
        if (r[i] >= 'a' && r[i] <= 'z') r[i] = static_cast<uint8_t>(r[i] - 32);
    return r;
}

void FatalSetupError(const String255& message) {
    pc::ConWriteChar(7);
    pc::ConWriteChar(7);
    ConsoleWriteLn(message);
    pc::Halt(0);
}

void ReadDoorConfig() {
    if (pc::ParamCount() < 1) FatalSetupError("\xFE ERROR: Config file name not specified on command line!");
    // Opened by the name exactly as given (a String255 would cut a longer
    // one and open another file); shown as the String255 it fits in.
    const std::string config_path = pc::ParamStr(1);
    const String255 config_name(config_path);

    SetupTextFile file;
    if (OpenSetupText(file, config_path) != 0)
        FatalSetupError(String255("\xFE ERROR: Unable to open file '") + config_name + "'!");
    const String255 bbs_type = ReadSetupLine(file);
    DoorSession.DropPath = ReadSetupLine(file);
    DoorSession.BbsName = ReadSetupLine(file);
    DoorSession.ConfigLine4 = ReadSetupLine(file);
    DoorSession.LockedBaud = ReadSetupNumber(file);
    if (file.Error) FatalSetupError(String255("\xFE Error in configuration file '") + config_name + "'!");
    if (uint16_t rc = CloseSetupText(file)) pc::Halt(rc);

    if (pc::ParamCount() >= 2 && UpperString(String255(pc::ParamStr(2))) == "LOCAL") {
        LocalLogon();
        return;
    }

    // A path that already ends in a separator ("/sbbs/node1/", as Linux
    // sysops write it) gets none added, so messages name the file cleanly.
    String255& drop_path = DoorSession.DropPath;
    if (drop_path.empty() || (drop_path[drop_path.size() - 1] != '\\' && drop_path[drop_path.size() - 1] != '/'))
        drop_path += '\\';

    const String255 type = UpperString(bbs_type);
    void (*reader)() = nullptr;
    for (const BbsTypeEntry& entry : kBbsTypes) {
        if (type == entry.keyword) {
            reader = entry.reader;
            break;
        }
    }
    if (!reader) FatalSetupError(String255("\xFE Error in configuration--invalid BBS type '") + type + "'!");
    reader();

    if (DoorSession.LockedBaud != 0)
        ConsoleWriteLn(String255("\xFE Serial port locked at: ") + String255(std::to_string(DoorSession.LockedBaud)));
}
