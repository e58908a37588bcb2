// The door's start-up and shut-down. DoorExitProc is installed before
// anything else happens, so every end of the program from then on (set-up
// errors included) passes through it exactly once: the machine runs each
// exit procedure once, and a guard here keeps a second call from doing
// anything should one ever come.
#include "door/startup.h"

#include <string>

#include "door/console/connect.h"
#include "door/console/status.h"
#include "door/io/dual_output.h"
#include "door/io/serial.h"
#include "door/session/config.h"
#include "door/session/session.h"
#include "platform/com_wiring.h"
#include "platform/pc.h"

StartupState Startup;

namespace {
constexpr uint8_t kMonochromeTextMode = 7;
constexpr uint8_t kLightGreyOnBlack = 7;
constexpr int16_t kComPorts = 4;

// On a line with `detect` the caller's terminal is asked what it is before
// the door's first screen; what it said goes to the sysop's log with the
// set-up lines.
void AskCallersTerminal() {
    if (!SerialDriver.PortOpen) return;
    const pc::CallerTerminal found = pc::AskCallerTerminal(DoorSession.ComPort);
    if (!found.asked) return;
    std::string line =
        std::string("Caller's terminal: utf8 ") + (found.utf8 ? "yes" : "no") + ", vt " + (found.vt ? "yes" : "no");
    if (!found.type.empty()) line += ", type " + found.type;
    pc::SysopMessage(line);
}
}  // namespace

void DoorInit() {
    Startup.ExitProcRan = false;
    pc::AddExitProc(DoorExitProc);
    ConnectConsole();
    if (pc::VideoModeAtStart() == kMonochromeTextMode) DoorSession.VideoSegment = pc::kMonoVideoSegment;

    ReadDoorConfig();

    const String255& name = DoorSession.UserName;
    std::size_t blank = name.view().find(' ');
    DoorSession.FirstName = String255(name.view().substr(0, blank));

    // A local session (rate 0) never uses the line, even when its drop file
    // names a port, so the port is opened for a remote session only: a line
    // that cannot be opened ends a remote session here, with its message in
    // the sysop terminal's scrollback before the take-over, and never a
    // local one.
    if (DoorSession.BaudRate != 0) {
        // The PC has four serial ports; a board that names a fifth (its
        // drop file says COM5-COM9) starts a door that drives no line at
        // all, and only the log can tell the sysop why nobody is there.
        if (DoorSession.ComPort > kComPorts)
            pc::SysopMessage("Drop file names COM" + std::to_string(DoorSession.ComPort) +
                             ": the door drives COM1-COM4 only, so the caller cannot be reached on it");
        ComOpen(DoorSession.ComPort);
        ComSetParams(DoorSession.LockedBaud != 0 ? DoorSession.LockedBaud : DoorSession.BaudRate, 8, 0, 1);
        AskCallersTerminal();
    }

    pc::TimeOfDay now = pc::DosGetTime();
    DoorSession.StartTime = {now.hour, now.minute, now.second};

    // The console writes video memory through the host, which has no
    // retrace to wait for: there is no snow avoidance to turn off.
    CurrentAttr = kLightGreyOnBlack;
    // The set-up lines stay in the sysop terminal's scrollback: the screen is
    // taken over only now that the session is up.
    pc::ConTakeOver();
    pc::ConClrScr();
    pc::ConWindow(1, 1, pc::kScreenColumns, 23);
    DrawStatusLine(true);
}

void DoorExitProc() {
    if (Startup.ExitProcRan) return;
    Startup.ExitProcRan = true;
    DoorSetColor(7, 0);
    ComClose();
    CurrentAttr = kLightGreyOnBlack;
    pc::ConWindow(1, 24, pc::kScreenColumns, pc::kScreenRows);
    pc::ConClrScr();
}
