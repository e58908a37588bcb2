// Key input from both sides, with the carrier, inactivity and time limits and
// the sysop's function keys.
#pragma once

#include <cstdint>

// Waits for one character: a plain key from the console (which wins when both
// sides have one) or a byte from a remote caller as received, with a cursor
// key's sequence folded (Up as '8', Down as '2', Left and Right as nothing),
// the LF of a CR LF dropped and a lone LF taken as Enter (CR). The caller's
// PgUp, PgDn, Home and End are nothing here. The sysop's extended keys are
// carried out inside the wait and never returned.
// Does not return when a limit ends the door: the carrier gone at the start
// of a wait, three idle periods of just over a minute, or no time left.
uint8_t DoorReadKey();

// The caller's keys that move a menu's selection further than one entry.
enum class CallerMove : uint8_t { kNone, kPageUp, kPageDown, kHome, kEnd };
// A key from DoorReadMenuKey: a character as DoorReadKey returns it (move
// kNone), or one of the moves, with key 255.
struct DoorKey {
    uint8_t key = 255;
    CallerMove move = CallerMove::kNone;
};
// DoorReadKey for a menu and for a prompt that takes any key: the caller's
// PgUp, PgDn, Home and End come back as their moves. They come only from the
// caller: the console's HOME stays the sysop's key help.
DoorKey DoorReadMenuKey();
// Whether the next key from a remote caller, as DoorReadKey would fold it,
// is Esc; the key itself stays in the receive ring for the wait that takes
// it. Bytes ahead of it that make no key anywhere (Left, Right, the LF of a
// CR LF) are taken; a move (PgUp, PgDn, Home, End) is a key other than Esc.
// After an ESC it waits up to the folding's 50 ms for the rest of a key's
// sequence, as DoorReadKey does. False when no caller byte waits.
bool CallerEscNext();
// Reads one console key: its character, or 0 for an extended key after its
// sysop action (F6, F7, F9, F10, HOME, Alt-D) has been carried out.
uint8_t LocalReadKey();
// Whole minutes since the door started (across midnight too).
int16_t MinutesOn();
// MinutesLeft - MinutesOn, held to the 16-bit range.
int16_t TimeLeft();
// The time of day in whole seconds since midnight (hundredths dropped), and
// the seconds from start to end, where an end that reads smaller than the
// start has crossed midnight. The waits of the key input and the chat count
// their minutes with these.
int32_t SecondsSinceMidnight();
int32_t SecondsBetween(int32_t start, int32_t end);
