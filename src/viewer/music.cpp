// STUB: replaced by the music work.
#include "viewer/music.h"

ToneProcedure ToneProc = nullptr;
MusicSettings Music;
const uint16_t NoteTable[85] = {};
void MusicInit() { ToneProc = DefaultToneProc; }
void DefaultToneProc(uint16_t, uint16_t) {}
void PlayMusic(const String255&) {}
