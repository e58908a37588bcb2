// The sysop's shell: leave the door for the command interpreter and come back
// to the same screen on both sides. The caller stays on line meanwhile: the
// serial port stays open, the receive interrupt keeps filling its ring, and
// the clock keeps running, so the minutes in the shell count as minutes on.
#include "door/console/shell.h"

#include <string>

#include "door/console/screen_save.h"
#include "door/io/current_attr.h"
#include "door/io/dual_output.h"
#include "platform/pc.h"

ShellState Shell;

namespace {

constexpr uint8_t kShellConsoleAttr = 0x07;

}  // namespace

void ShellToDos() {
    const int16_t cursor_x = static_cast<int16_t>(pc::ConWhereX());
    const int16_t cursor_y = static_cast<int16_t>(pc::ConWhereY());
    const int16_t fore = DoorGetFore();
    const int16_t back = DoorGetBack();
    const uint8_t attr = CurrentAttr;
    SaveScreen(1, 1, 80, 25, Shell.ShellScreen.bytes);

    DoorSetColor(14, 0);
    DoorWriteLn("");
    DoorWriteLn("Your sysop has dropped to DOS.....");

    const uint8_t drive = pc::DosGetDrive();
    std::string directory;
    const bool directory_known = pc::DosGetCurDir(0, directory) == pc::dos::kOk;

    CurrentAttr = kShellConsoleAttr;
    pc::ConClrScr();
    // Local only: the caller has been told all they will see.
    pc::SysopMessage("Type EXIT to return to the door.....");

    // This runtime takes over no interrupt vectors of its own (divide error,
    // Ctrl-Break, critical error: the host handles those), so there is none
    // to hand back before the interpreter runs and none to take again after.
    // The serial receive vector is the driver's and stays in place.
    const std::string comspec = pc::DosGetEnv("COMSPEC");
    if (!comspec.empty()) {
        // Its result is not looked at: an interpreter that cannot be started
        // brings the sysop straight back, like one that ends at once.
        pc::DosExec(comspec, "");
    }

    pc::DosSetDrive(drive);
    if (directory_known) {
        const uint16_t error = pc::DosChDir(directory);
        if (error != pc::dos::kOk) {
            // The directory went away during the shell: the door cannot carry
            // on where it was, so it ends as at any run-time error.
            pc::SysopMessage("Runtime error " + std::to_string(error) + ": cannot return to " + directory);
            pc::Halt(error);
        }
    }

    // The restore puts the saved grey rows back under the status area, which
    // the re-send's clear redraws without clearing.
    RestoreScreen(1, 1, 80, 25, Shell.ShellScreen.bytes);
    pc::ConGotoXY(cursor_x, cursor_y);
    CurrentAttr = attr;
    ResendSavedScreen(Shell.ShellScreen, cursor_x, cursor_y, fore, back);
}
