/*
 * Holds the one hook table that input and output share.
 */
#include "door/io/console_hooks.h"

// Starts with callable no-ops, so callers make no null check.
ConsoleHooks Console;
