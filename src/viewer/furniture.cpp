// STUB: replaced by the viewer work.
#include "viewer/furniture.h"

// Real frame sets beside routines that draw nothing; each set runs top left, top right,
// horizontal, vertical, bottom left, bottom right.
const char* const FrameSets[6] = {"\xDA\xBF\xC4\xB3\xC0\xD9", "\xC9\xBB\xCD\xBA\xC8\xBC",
                                  "\xD5\xB8\xCD\xB3\xD4\xBE", "\xD6\xB7\xC4\xBA\xD3\xBD",
                                  "\xDB\xDB\xDB\xDB\xDB\xDB", "\xFE\xFE\xFE\xFE\xFE\xFE"};
// Answers yes without asking and leaves the session's AnsiEnabled unchanged.
bool AnsiPrompt() { return true; }
void DrawHeader(const String255&) {}
void CenterText(int16_t, const String255&) {}
void DrawBox(const char*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {}
