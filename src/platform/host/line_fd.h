// The caller's line on a host descriptor: a socket, a terminal (a serial
// device or a pseudo-terminal), a pipe. Never blocks, never raises SIGPIPE,
// and gives the descriptor back as it found it: settings restored, an
// inherited descriptor left open, the call never hung up.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "platform/line/transport.h"

namespace pc::host {

struct FdLineSetup {
    int in_fd = -1;
    int out_fd = -1;           // the same as in_fd for a socket or a device
    bool owned = false;        // the door opened it: closed when given back
    bool device = false;       // a path the door opened: termios follows the UART
    bool raw_terminal = true;  // a terminal is switched to raw mode while the door runs
};

// Takes over the descriptors; on failure nullptr and the reason.
std::unique_ptr<line::Transport> MakeFdTransport(const FdLineSetup& setup, std::string& error);

// Keep-alive (and, on a socket the door made, no Nagle delay: output is
// batched already) so that a caller who vanished drops the carrier. An
// inherited socket loses its Nagle delay while the door holds it, and gets
// the board's setting back at the end (MakeFdTransport).
void TuneSocket(int fd, bool owned);

// Whether the descriptor is an open socket.
bool IsSocket(int fd);

}  // namespace pc::host
