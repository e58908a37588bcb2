// Every module's state, put back to its starting values. Each module keeps
// its state in one struct whose members carry their starting values, so a
// reset assigns a fresh struct and can never drift from them. The viewer's
// two lone settings (the picture rules and the music's tone procedure) go
// back to what their definitions start with.
#include "viewer/door_state.h"

#include "door/console/chat.h"
#include "door/console/connect.h"
#include "door/console/shell.h"
#include "door/console/status.h"
#include "door/io/ansi_parameters.h"
#include "door/io/local_ansi.h"
#include "door/io/paging.h"
#include "door/io/serial.h"
#include "door/session/session.h"
#include "door/startup.h"
#include "sharefile/sharetext.h"
#include "viewer/music.h"
#include "viewer/picture_lines.h"
#include "viewer/viewer.h"

void ResetDoorState() {
    DoorSession = DoorSessionRecord{};
    LocalAnsi = LocalAnsiState{};
    ForgetAnsiParameterTexts();
    Paging = PagingState{};
    SerialDriver = SerialDriverState{};
    StatusLine = StatusLineState{};
    Chat = ChatState{};
    Shell = ShellState{};
    Startup = StartupState{};
    ShareText = ShareTextState{};
    SetPictureRules(PictureLines::Classic);
    Viewer = ViewerState{};
    Music = MusicSettings{};
    ToneProc = nullptr;
    ConnectConsole();
}
