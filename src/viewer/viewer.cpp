// The viewer's main loop: the ANSI prompt, then the category menu, the chosen
// category's file menu and the chosen file, again and again, until the caller
// leaves the category menu.
#include "viewer/viewer.h"

#include "door/io/dual_output.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "viewer/display.h"
#include "viewer/furniture.h"
#include "viewer/menu.h"

const char* const ViewerTitle = "Halvex Online ANSI Viewer v3.3";
bool KeepViewing = false;
bool FileChosen = false;
String255 CategoryFile;
String255 ChosenFile;
uint8_t LastKey = 0;

void RunViewer() {
    DoorSetColor(15, 0);
    KeepViewing = AnsiPrompt();
    do {
        // The title goes in before the clear, which redraws the status line.
        DoorSession.ProgramTitle = ViewerTitle;
        DoorClrScr();
        if (KeepViewing) {
            DrawHeader(DoorSession.ProgramTitle);
            CategoryFile = SelectFromList("CATEGORY.DAT", "Main Category Menu");
            KeepViewing = !CategoryFile.empty();
            if (KeepViewing) {
                do {
                    DrawHeader(DoorSession.ProgramTitle);
                    ChosenFile = SelectFromList(CategoryFile, "ANSI File Selection Menu");
                    FileChosen = !ChosenFile.empty();
                    if (FileChosen) ViewAnsiFile(ChosenFile);
                } while (FileChosen);
            }
        }
    } while (KeepViewing);
    DoorSetColor(7, 0);
    DoorClrScr();
    pc::Halt(0);
}
