/*
 * Defines the one session record that drop-file readers and start-up share.
 */
#include "door/session/session.h"

DoorSessionRecord DoorSession;
