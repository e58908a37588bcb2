// halvex-viewer: the door's entry. Start-up runs in this order: the machine
// and its console, the picture rules and paging from the host settings, the shared file
// layer (nothing to start), the door's own start-up, the music player, and
// the viewer.
#include <string>

#include "door/io/paging.h"
#include "door/startup.h"
#include "platform/host/host.h"
#include "platform/pc.h"
#include "viewer/music.h"
#include "viewer/picture_lines.h"
#include "viewer/viewer.h"

namespace {
void Program() {
    // A mistyped value is no reason to turn a caller away: the door says so
    // on the sysop's terminal (or the board's log) and shows pictures the
    // classic way.
    for (const std::string& warning : {ReadPictureSetting(), ReadPagingSetting()})
        if (!warning.empty()) pc::ConWriteText((warning + "\r\n").c_str());
    DoorInit();
    MusicInit();
    RunViewer();
}
}  // namespace

int main(int argc, char** argv) { pc::host::Run(argc, argv, Program); }
