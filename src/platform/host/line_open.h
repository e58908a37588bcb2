// The host back-end's lines: a line value opened on the host as a serial
// device or pseudo-terminal, an inherited descriptor, standard input and
// output, a TCP connection out, or one caller accepted on a listening socket.
#pragma once

#include <memory>
#include <string>

#include "platform/line/transport.h"

namespace pc::host {

// On failure nullptr, and error says why in one line. A listen: line waits
// here, in the machine, until a caller comes (or the door is ended).
std::unique_ptr<line::Transport> OpenHostLine(const line::Spec& spec, std::string& error);

}  // namespace pc::host
