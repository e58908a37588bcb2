// The wiring of the serial ports to the host (host settings: HALVEX_COMn):
// what the door's set-up may say about the line behind a port before the
// port is opened. Door code includes this header where it reads a drop
// file that hands the door its caller's line.
#pragma once

#include <string>

namespace pc {

// Whether the environment names a line for COMn (HALVEX_COMn is set).
bool ComLineConfigured(int com_number);

// Whether the host descriptor is an open socket the door inherited.
bool HostDescriptorIsSocket(int descriptor);

// Connects COMn (1-4) to a descriptor the board handed over, its bytes
// passed as they are (no telnet, no pacing): the line "fd:N,raw". Replaces
// what the environment said; takes effect when the port is next opened.
void ConnectComToDescriptor(int com_number, int descriptor);

// Connects COMn (1-4) to a line given in the host settings' line syntax
// ("fd:5,raw", "/dev/ttyS0", "tcp:HOST:PORT", ...), replacing what the
// environment said. Takes effect when the port is next opened.
void SetComLine(int com_number, const std::string& line);

// What asking the caller's terminal found (the `detect` line option).
struct CallerTerminal {
    bool asked = false;  // COMn's line has `detect`, and the questions went out
    bool utf8 = false;   // the line's utf8 and vt for the rest of the call
    bool vt = false;
    std::string type;  // the terminal type a telnet client gave (printable ASCII), or empty
};
// On an open COMn (1-4) whose line has `detect`: sends the questions, sleeps
// until the answers are in or a second has passed since the line's last
// byte, switches utf8 and vt on as the answers say and leaves a clear screen
// with the cursor at the top left. The caller's other bytes stay keys. Any
// other port or line: nothing happens, and `asked` is false.
CallerTerminal AskCallerTerminal(int com_number);

}  // namespace pc
