// The door's own small ANSI interpreter onto the local console window.
//
// It takes a fixed subset (cursor moves, cursor position, save and restore,
// clear window, clear to end of line, colours) and drops everything else.
// It works byte by byte and keeps its state between calls, so a sequence may
// arrive split over several writes. It changes the screen only through the
// console's operations (pc::ConWriteChar, pc::ConGotoXY, ...), so it can
// never draw outside the console's window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ansi/tokenizer.h"
#include "common/string255.h"

// What the interpreter keeps between bytes.
struct LocalAnsiState {
    // The escape sequence collected so far; its length is the interpreter's
    // state: 0 text, 1 ESC seen, 2 ESC [ seen, 3 or more parameter characters
    // seen. Characters past the 255th are not stored; the sequence still ends
    // at its final byte.
    String255 EscBuffer;
    // The cursor saved by ESC[s, in window coordinates. Restoring before any
    // save goes to the window's top-left corner: the cursor a freshly cleared
    // screen has, and a cell that always exists.
    int16_t SavedCursorX = 1;
    int16_t SavedCursorY = 1;
    // Where the tokenizer stands in the bytes: its cut drives the runs.
    ansi::Tokenizer Cut;
    // Under the whole rules: inside a CSI sequence with a private marker,
    // which is read to its end and ignored, and the first bytes of its
    // parameter text (ESC[?33h and ESC[?33l switch iCE colours).
    bool InPrivateSequence = false;
    uint8_t PrivateText[4] = {};
    uint8_t PrivateLength = 0;
    // The window's scrolls while LocalWriteBytesUntil ran: an LF on the last
    // row, or a glyph in its last column, each brings in a fresh bottom row.
    // Paging counts a picture's pages with it.
    uint32_t Scrolls = 0;
};
extern LocalAnsiState LocalAnsi;

// How the interpreter reads sequences it does not carry out. Classic: as the
// door always did (ESC[?7h ends at the "?" and draws "7h"). Whole, for
// today's art (HALVEX_PICTURES=whole): a CSI sequence with a private marker
// ("?", "=", ">" or "<" right after ESC [) is read to its final byte and
// ignored, but for ESC[?33h and ESC[?33l, which switch the screen's bit 7
// to bright backgrounds (iCE colours) and back to blink.
enum class LocalSequences : uint8_t { Classic, Whole };
extern LocalSequences LocalSequenceRules;

// Feeds the bytes of text, first to last, to LocalAnsiChar.
void LocalWrite(const String255& text);
// The same for a run of bytes of any length (halvex-render feeds whole files).
void LocalWriteBytes(const uint8_t* bytes, std::size_t count);
// LocalWriteBytes for paging: the same effects, with every scroll of the
// window counted in Scrolls, and an early stop: right after a scroll that
// brings Scrolls to stop_at or beyond, before anything is drawn on the fresh
// row, provided no sequence is pending then (LocalAnsiInSequence); where
// not, at the next scroll where both hold. Says how many bytes it took and whether it stopped so
// (which its last byte may have done too).
struct LocalWriteStop {
    std::size_t taken = 0;
    bool at_scroll = false;
};
LocalWriteStop LocalWriteBytesUntil(const uint8_t* bytes, std::size_t count, uint32_t stop_at);
// Whether a sequence has begun and not ended, for the caller's terminal (as
// the tokenizer cuts) or for the interpreter.
bool LocalAnsiInSequence();
// Drops a sequence begun and not ended, as a terminal does on CAN.
void LocalAnsiCancel();
// The interpreter: one byte in, effects on the console and on EscBuffer.
// Bytes fed one at a time or in runs of any cut have the same effect.
void LocalAnsiChar(uint8_t b);
