// The ANSI prompt: a caller whose session has no ANSI is asked whether to
// turn it on, and answers with Y, N, Enter or Esc.
#include "viewer/ansi_prompt.h"

#include <cstdint>

#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/session/session.h"
#include "viewer/viewer.h"

namespace {

// Folds the caller's reply to Y or N in Viewer.LastKey, from which both the session's AnsiEnabled
// flag and the echoed letter follow; the result is then read back from the flag.
constexpr uint8_t kKeyEnter = 0x0D;
constexpr uint8_t kKeyEsc = 0x1B;

}  // namespace

bool AnsiPrompt() {
    if (DoorSession.AnsiEnabled) return true;
    DoorClrScr();
    // ANSI is off here, so blank lines and leading spaces place the text instead of cursor moves.
    for (int i = 0; i < 6; ++i) DoorWriteLn("");
    DoorWriteLn(String255("                        This door requires ANSI graphics, ") + DoorSession.FirstName +
                String255("."));
    DoorWriteLn("                        In order to enter this door it will be");
    DoorWriteLn("                        necessary for ANSI to be activated.");
    DoorWriteLn("");
    DoorWriteLn("            Press: ");
    DoorWriteLn("                Y   or <ENTER>  turn on ANSI and continue into the door.");
    DoorWriteLn("                N   or  <ESC>   leave ANSI inactive and return");
    DoorWriteLn(String255("                                to ") + DoorSession.BbsName + String255("."));
    DoorWriteLn("");
    DoorWrite("              Activate ANSI? (Y/n) ");
    // Ends only on Y or N; any other key is dropped with nothing written and the next one read.
    for (;;) {
        Viewer.LastKey = DoorReadKey();
        if (Viewer.LastKey == 'n') Viewer.LastKey = 'N';
        if (Viewer.LastKey == 'y') Viewer.LastKey = 'Y';
        if (Viewer.LastKey == kKeyEnter) Viewer.LastKey = 'Y';
        if (Viewer.LastKey == kKeyEsc) Viewer.LastKey = 'N';
        if (Viewer.LastKey == 'Y') {
            DoorSession.AnsiEnabled = 1;
            break;
        }
        if (Viewer.LastKey == 'N') {
            DoorSession.AnsiEnabled = 0;
            break;
        }
    }
    // The question was written without a line end, so the folded answer lands beside it: Enter
    // shows as Y, Esc as N.
    DoorWriteLn(Viewer.LastKey == 'Y' ? "Y" : "N");
    return DoorSession.AnsiEnabled != 0;
}
