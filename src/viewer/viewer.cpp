// The viewer's main loop: the ANSI prompt, then the category menu, the chosen
// category's file menu and the chosen file, again and again, until the caller
// leaves the category menu.
#include "viewer/viewer.h"

#include "door/io/dual_output.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "viewer/ansi_prompt.h"
#include "viewer/display.h"
#include "viewer/header_and_frames.h"
#include "viewer/menu.h"

const char* const ViewerTitle = "Halvex Online ANSI Viewer v3.3";
ViewerState Viewer;

void RunViewer() {
    DoorSetColor(15, 0);
    Viewer.KeepViewing = AnsiPrompt();
    do {
        // The title goes in before the clear, which redraws the status line.
        DoorSession.ProgramTitle = ViewerTitle;
        DoorClrScr();
        if (Viewer.KeepViewing) {
            DrawHeader(DoorSession.ProgramTitle);
            Viewer.CategoryFile = SelectFromList("CATEGORY.DAT", "Main Category Menu");
            Viewer.KeepViewing = !Viewer.CategoryFile.empty();
            if (Viewer.KeepViewing) {
                do {
                    DrawHeader(DoorSession.ProgramTitle);
                    Viewer.ChosenFile = SelectFromList(Viewer.CategoryFile, "ANSI File Selection Menu");
                    Viewer.FileChosen = !Viewer.ChosenFile.empty();
                    if (Viewer.FileChosen) ViewAnsiFile(Viewer.ChosenFile);
                } while (Viewer.FileChosen);
            }
        }
    } while (Viewer.KeepViewing);
    DoorSetColor(7, 0);
    DoorClrScr();
    pc::Halt(0);
}
