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

}  // namespace pc
