// STUB: replaced by the shared file work.
#include "sharefile/fileexists.h"

bool FileExists(const String255&) { return false; }
