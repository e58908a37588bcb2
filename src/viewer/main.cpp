// halvex-viewer: the door's entry. Start-up runs in this order: the machine
// and its console, the shared file layer (nothing to start), the door's own
// start-up, the music player, and the viewer.
#include "door/session/startup.h"
#include "platform/host/host.h"
#include "viewer/music.h"
#include "viewer/viewer.h"

namespace {
void Program() {
    DoorInit();
    MusicInit();
    RunViewer();
}
}  // namespace

int main(int argc, char** argv) { pc::host::Run(argc, argv, Program); }
