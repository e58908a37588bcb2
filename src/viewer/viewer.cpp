// STUB: replaced by the viewer work.
#include "viewer/viewer.h"
#include "platform/pc.h"

const char* const ViewerTitle = "Halvex Online ANSI Viewer v3.3";
bool KeepViewing = false;
bool FileChosen = false;
String255 CategoryFile;
String255 ChosenFile;
uint8_t LastKey = 0;
void RunViewer() { pc::Halt(0); }
