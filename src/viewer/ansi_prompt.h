// The ANSI prompt at the door's start.
#pragma once

// With ANSI on, true at once; otherwise asks the caller and gives the
// answer, which turns ANSI on or leaves it off for the session.
bool AnsiPrompt();
