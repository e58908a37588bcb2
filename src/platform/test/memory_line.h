// The in-memory line: a caller that lives in the test's memory. It is the
// line the test back-end opens for every UART, so tests drive the door's
// serial port without a host device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/line/transport.h"

namespace pc::line {

// The caller's side of COMn's in-memory line. It outlives the door's opens
// and closes, so a test can queue bytes before the door opens the port.
struct MemoryWire {
    struct Timed {
        uint64_t at_ns = 0;  // host (virtual) time at which the bytes arrive
        std::string bytes;
    };
    std::deque<Timed> incoming;  // in time order
    struct CarrierChange {
        uint64_t at_ns = 0;
        bool present = true;
    };
    std::deque<CarrierChange> carrier_changes;  // in time order
    std::string received;                       // everything the door's line sent, after its options
    bool carrier = true;
    bool cts = true;
    bool dsr = true;
    bool ring = false;
    bool hung_up = false;         // the caller closed the connection
    bool batched = false;         // the line batches its output as on a socket (SetCallerLineBatched)
    std::size_t room = SIZE_MAX;  // how much more the "host buffer" takes
    bool dtr = false;
    bool rts = false;
    Format format;
    int format_changes = 0;
    int opens = 0;
    int releases = 0;
    bool open = false;
    Spec spec;                       // what the door opened it as
    std::string fail_open;           // when set, opening fails with this message
    Transport* transport = nullptr;  // while open
};

MemoryWire& MemoryWireFor(int com_number);
// Every wire as new: done at each boot, once the old machine's lines are
// given back.
void ResetMemoryWires();

std::unique_ptr<Transport> OpenMemoryTransport(const Spec& spec, int com_number, std::string& error);

}  // namespace pc::line
