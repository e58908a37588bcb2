// The ANSI music player: plays the text of one music sequence (the commands
// of a BASIC play statement) on the local speaker.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Plays a tone of the frequency (Hz; 0 for silence) and waits the duration.
using ToneProcedure = void (*)(uint16_t frequency, uint16_t milliseconds);
// The sound path for notes and rests while Background is on. MusicInit sets
// it to DefaultToneProc; nothing else changes it.
extern ToneProcedure ToneProc;

// The player's settings. They last for the whole run: PlayMusic changes them
// and never resets them, so one file's tempo holds for the next file's music.
struct MusicSettings {
    uint16_t Octave = 3;         // 0..6
    uint16_t DefaultLength = 4;  // 1..64: 1 whole note, 4 a quarter
    uint16_t Tempo = 120;        // 32..255 quarter notes a minute
    uint16_t Style = 7;          // eighths of a note that sound: 6, 7 or 8
    bool Background = false;     // notes go through ToneProc
};
extern MusicSettings Music;

// Equal-tempered semitones, A = 440 Hz at entry 34, entry 0 silent; entry
// Octave * 12 + semitone (C 1 .. B 12) for octaves 0..6.
extern const std::array<uint16_t, 85> NoteTable;

// Start-up: the settings to their initial values, ToneProc := DefaultToneProc.
void MusicInit();
// Starts the tone (nothing for 18 Hz or less, which leaves the speaker as it
// is) or, for frequency 0, stops it; then waits the milliseconds.
void DefaultToneProc(uint16_t frequency, uint16_t milliseconds);
// Plays the music text; returns when it is done or at once after Ctrl-C at
// the local keyboard. Leaves the speaker off.
void PlayMusic(std::string_view music);
