// STUB: replaced by the shared file work.
#include "sharefile/sharetext.h"

uint8_t ShareOpenMode = 2;
bool ShareInstalled() { return false; }
bool OpenSharedText(TextFileRecord&, const String255&, uint16_t, uint16_t) { return false; }
uint16_t LockWholeFile(TextFileRecord&) { return 0; }
void UnlockWholeFile(TextFileRecord&) {}
uint16_t LockRegion(uint16_t, uint32_t, uint32_t) { return 0; }
void UnlockRegion(uint16_t, uint32_t, uint32_t) {}
void AssignSharedText(TextFileRecord&, const String255&) {}
uint16_t SharedTextOpen(TextFileRecord&) { return 2; }
uint16_t SharedTextRead(TextFileRecord&) { return 0; }
uint16_t SharedTextWrite(TextFileRecord&) { return 0; }
uint16_t SharedTextFlush(TextFileRecord&) { return 0; }
uint16_t SharedTextClose(TextFileRecord&) { return 0; }
uint16_t SharedTextSeekEnd(TextFileRecord&) { return 0; }
String255 TextReadLine(TextFileRecord&) { return {}; }
bool TextEof(TextFileRecord&) { return true; }
uint16_t TextClose(TextFileRecord&) { return 0; }
