// The ANSI music player.
#pragma once

#include <cstdint>

#include "door/string255.h"

using ToneProcedure = void (*)(uint16_t frequency, uint16_t milliseconds);
extern ToneProcedure ToneProc;

struct MusicSettings {
    uint16_t Octave = 3;
    uint16_t DefaultLength = 4;
    uint16_t Tempo = 120;
    uint16_t Style = 7;
    bool Background = false;
};
extern MusicSettings Music;
extern const uint16_t NoteTable[85];

void MusicInit();   // start-up: ToneProc := the default tone procedure
void DefaultToneProc(uint16_t frequency, uint16_t milliseconds);
void PlayMusic(const String255& music);
