// STUB: replaced by the viewer work.
#include "viewer/menu.h"

String255 SelectFromList(const String255&, const String255&) { return {}; }
ListLine ParseListLine(const String255&) { return {}; }
bool ListFileFound(const String255&) { return false; }
