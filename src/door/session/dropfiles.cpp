// The text drop-file readers: DOOR.SYS, DORINFO1.DEF, CHAIN.TXT,
// CALLINFO.BBS, SFDOORS.DAT, HALVEX.SYS and DOOR32.SYS. Each finds its file
// in DropPath, reads the lines its format supplies into DoorSession, and ends
// the program through FatalSetupError on any problem.
#include "door/session/dropfiles.h"

#include "door/session/config.h"
#include "door/session/session.h"
#include "door/session/setup_text.h"
#include "door/session/text_drop_file.h"
#include "platform/pc.h"

namespace {

// Turns a board's drop file into the caller's entry in DoorSession. ReadDoorConfig picks one
// public reader by BBS type, after it has read DropPath and given it a closing separator. The
// reader hands ReadTextDropFile a format and a matching line function, which takes the lines
// strictly in file order, so each skip count is part of the format. DOOR32.SYS needs a second
// step: its line function parks the connection fields in door32, and ReadDoor32Sys chooses the
// line to the caller from them afterwards.
constexpr DropFormat kDoorSys{"door.sys", "DOOR.SYS not found!", "DOOR.SYS!",
                              "\xFE ERROR: Could not read from file: ", "DOOR.SYS"};
constexpr DropFormat kDorinfo{"dorinfo1.def", "DORINFO1.DEF not found!", "DORINFO1.DEF!",
                              "\xFE ERROR reading from file: ", "DORINFO1.DEF"};
constexpr DropFormat kChainTxt{"CHAIN.TXT", "CHAIN.TXT not found!", "CHAIN.TXT!",
                               "\xFE ERROR reading from file: ", "CHAIN.TXT!"};
constexpr DropFormat kCallinfo{"callinfo.bbs", "CALLINFO.BBS not found!", "CALLINFO.BBS!",
                               "\xFE ERROR reading from file: ", "CALLINFO.BBS!"};
constexpr DropFormat kSfdoors{"sfdoors.dat", "SFDOORS.DAT not found!", "SFDOORS.DAT!",
                              "\xFE ERROR reading from file: ", "SFDOORS.DAT!"};
constexpr DropFormat kHalvexSys{"HALVEX.SYS", "HALVEX.SYS not found!", "HALVEX.SYS!",
                                "\xFE ERROR reading from file: ", "HALVEX.SYS!"};
constexpr DropFormat kDoor32Sys{"door32.sys", "DOOR32.SYS not found!", "DOOR32.SYS!",
                                "\xFE ERROR reading from file: ", "DOOR32.SYS!"};

void DoorSysLines(SetupTextFile& f) {
    DoorSession.ComPort = PortDigitOf(ReadSetupLine(f));
    if (DoorSession.ComPort != 0) {
        DoorSession.BaudRate = ReadSetupNumber(f);
    } else {
        SkipSetupLines(f, 1);
        DoorSession.BaudRate = 0;
    }
    SkipSetupLines(f, 7);
    DoorSession.UserName = ReadSetupLine(f);
    DoorSession.UserCity = ReadSetupLine(f);
    DoorSession.UserPhone = ReadSetupLine(f);
    SkipSetupLines(f, 2);
    DoorSession.SecurityLevel = Low16(ReadSetupNumber(f));
    SkipSetupLines(f, 3);
    DoorSession.MinutesLeft = Low16(ReadSetupNumber(f));
    // Any text other than GR leaves ANSI off.
    DoorSession.AnsiEnabled = ReadSetupLine(f) == "GR";
}

void DorinfoLines(SetupTextFile& f) {
    SkipSetupLines(f, 3);
    DoorSession.ComPort = PortDigitOf(ReadSetupLine(f));
    DoorSession.BaudRate = ReadSetupNumber(f);
    SkipSetupLines(f, 1);
    String255 first = ReadSetupLine(f);
    String255 last = ReadSetupLine(f);
    DoorSession.UserName = first + " " + last;
    DoorSession.UserCity = ReadSetupLine(f);
    DoorSession.AnsiEnabled = ReadSetupLine(f) == "1";
    DoorSession.SecurityLevel = Low16(ReadSetupNumber(f));
    DoorSession.MinutesLeft = Low16(ReadSetupNumber(f));
}

void ChainTxtLines(SetupTextFile& f) {
    SkipSetupLines(f, 2);
    DoorSession.UserName = ReadSetupLine(f);
    SkipSetupLines(f, 7);
    DoorSession.SecurityLevel = Low16(ReadSetupNumber(f));
    SkipSetupLines(f, 2);
    DoorSession.AnsiEnabled = ReadSetupLine(f) == "1";
    SkipSetupLines(f, 1);
    // The file gives the time left in seconds. The division comes before the narrowing because a
    // long allowance does not fit 16 bits: 86400 seconds becomes 1440 minutes, which does.
    DoorSession.MinutesLeft = Low16(ReadSetupNumber(f) / 60);
    SkipSetupLines(f, 3);
    DoorSession.BaudRate = ReadSetupNumber(f);
    DoorSession.ComPort = Low16(ReadSetupNumber(f));
}

// CALLINFO.BBS rate codes. Code 6 (38400) is what Synchronet writes for
// its telnet callers: without it such a caller would silently get a local
// session and see nothing.
int32_t CallinfoRate(int32_t code, int32_t unchanged) {
    switch (code) {
    case 0: return 2400;
    case 1: return 300;
    case 2: return 1200;
    case 3: return 9600;
    case 4: return 19200;
    // A rate of 0 marks a local caller, as in ReadDoor32Sys.
    case 5: return 0;
    case 6: return 38400;
    // An unknown code, such as 9, keeps the rate the session already had.
    default: return unchanged;
    }
}

void CallinfoLines(SetupTextFile& f) {
    DoorSession.UserName = ReadSetupLine(f);
    DoorSession.BaudRate = CallinfoRate(NumberOrZero(ReadSetupLine(f)), DoorSession.BaudRate);
    DoorSession.UserCity = ReadSetupLine(f);
    DoorSession.SecurityLevel = Low16(ReadSetupNumber(f));
    DoorSession.MinutesLeft = Low16(ReadSetupNumber(f));
    DoorSession.AnsiEnabled = ReadSetupLine(f) == "COLOR";
    SkipSetupLines(f, 10);
    DoorSession.UserPhone = ReadSetupLine(f);
    SkipSetupLines(f, 11);
    DoorSession.ComPort = PortDigitOf(ReadSetupLine(f));
}

// City and phone are not taken from this format, so those session fields keep what they held.
void SfdoorsLines(SetupTextFile& f) {
    SkipSetupLines(f, 1);
    DoorSession.UserName = ReadSetupLine(f);
    SkipSetupLines(f, 2);
    DoorSession.BaudRate = ReadSetupNumber(f);
    DoorSession.ComPort = Low16(ReadSetupNumber(f));
    DoorSession.MinutesLeft = Low16(ReadSetupNumber(f));
    SkipSetupLines(f, 2);
    DoorSession.AnsiEnabled = ReadSetupLine(f) == "TRUE";
    DoorSession.SecurityLevel = Low16(ReadSetupNumber(f));
}

void HalvexSysLines(SetupTextFile& f) {
    SkipSetupLines(f, 1);
    DoorSession.UserName = ReadSetupLine(f);
    SkipSetupLines(f, 1);
    DoorSession.SecurityLevel = Low16(ReadSetupNumber(f));
    SkipSetupLines(f, 1);
    DoorSession.AnsiEnabled = ReadSetupLine(f) == "Y";
    DoorSession.MinutesLeft = Low16(ReadSetupNumber(f));
    SkipSetupLines(f, 4);
    DoorSession.ComPort = Low16(ReadSetupNumber(f));
    DoorSession.BaudRate = ReadSetupNumber(f);
}

// DOOR32.SYS: the fields the door needs, read before the line to the caller
// is chosen.
struct Door32Fields {
    int32_t comm_type = 0;
    // Below zero means no descriptor, so ReadDoor32Sys does not ask the host about it.
    int32_t handle = -1;
    int32_t rate = 0;
};
// At file scope because a line function receives nothing but the open file and has no way to
// return these fields.
Door32Fields door32;

void Door32Lines(SetupTextFile& f) {
    // Starts from the defaults, so nothing from an earlier read can take part in the choice of
    // line.
    door32 = Door32Fields{};
    door32.comm_type = ReadSetupNumber(f);
    door32.handle = ReadSetupNumber(f);
    door32.rate = ReadSetupNumber(f);
    SkipSetupLines(f, 2);
    DoorSession.UserName = ReadSetupLine(f);
    SkipSetupLines(f, 1);
    DoorSession.SecurityLevel = Low16(ReadSetupNumber(f));
    DoorSession.MinutesLeft = Low16(ReadSetupNumber(f));
    // The emulation is a number here: 0 is plain text and anything from 1 up turns ANSI on.
    DoorSession.AnsiEnabled = ReadSetupNumber(f) >= 1;
}

// Must not be 0, which would read as a local caller. ComSetBaud would turn it into divisor 3
// (115200 / 38400).
constexpr int32_t kNominalSocketRate = 38400;

}  // namespace

// Takes the fourth character, so "COM1:" gives 1 and "COM0:" gives 0. A shorter line or a
// non-digit there also gives 0, and just one digit is read: "COM12" gives 1.
int16_t PortDigitOf(const String255& line) {
    return (line.size() >= 4 && line[3] >= '0' && line[3] <= '9') ? static_cast<int16_t>(line[3] - '0') : 0;
}

void ReadDoorSys() { ReadTextDropFile(kDoorSys, DoorSysLines); }
void ReadDorinfo() { ReadTextDropFile(kDorinfo, DorinfoLines); }
void ReadChainTxt() { ReadTextDropFile(kChainTxt, ChainTxtLines); }
void ReadCallinfo() { ReadTextDropFile(kCallinfo, CallinfoLines); }
void ReadSfdoors() { ReadTextDropFile(kSfdoors, SfdoorsLines); }
void ReadHalvexSys() { ReadTextDropFile(kHalvexSys, HalvexSysLines); }

// Line 1 (the comm type) alone is not trusted: boards write 0 with a live
// socket on line 2 and 2 with a dead one. A line the sysop wired to COM1
// wins; else a socket the board handed over; else comm type 0 is a local
// caller. A remote caller's rate of 0 (telnet) counts as 38400.
void ReadDoor32Sys() {
    // Has to come first, since it fills door32, which the tests below read.
    ReadTextDropFile(kDoor32Sys, Door32Lines);
    bool remote = false;
    if (pc::ComLineConfigured(1)) {
        remote = true;
    } else if (door32.handle >= 0 && pc::HostDescriptorIsSocket(door32.handle)) {
        pc::ConnectComToDescriptor(1, door32.handle);
        remote = true;
    } else if (door32.comm_type != 0) {
        // Does not return, so the local branch below is reached with comm type 0 alone.
        FatalSetupError(String255("\xFE ERROR: No line for the caller found in ") + UpperString(DoorSession.DropPath) +
                        "DOOR32.SYS!");
    }
    if (remote) {
        // The same port number that was tested and connected above; the two must change together.
        DoorSession.ComPort = 1;
        DoorSession.BaudRate = door32.rate != 0 ? door32.rate : kNominalSocketRate;
    } else {
        DoorSession.ComPort = 0;
        DoorSession.BaudRate = 0;
    }
}
