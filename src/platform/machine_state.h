// The booted machine's own state, shared by the three files that make up the
// machine: machine_lifetime.cpp (boot, the command line, the exit chain),
// machine_bus.cpp (the I/O bus, the 8259 and the vector table) and
// machine_service.cpp (the touch point's service and the waits in the host).
// Only those three include this header.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/line/line.h"
#include "platform/machine.h"

namespace pc::detail {

struct PortRange {
    uint16_t first;
    uint16_t count;
    PortDevice* device;
};

struct Machine;

// What a machine's lines read of it: see MachineForLines.
class LinesMachine final : public line::MachineSide {
public:
    explicit LinesMachine(Machine& machine) : machine_(machine) {}
    uint64_t HostNs() override;
    uint64_t PcToHostNs(uint64_t pc_ns) override { return detail::PcToHostNs(pc_ns); }
    uint64_t EndStartedNs() override;
    void HungUp() override;

private:
    Machine& machine_;
};

struct Machine {
    LinesMachine lines{*this};
    std::unique_ptr<Host> host;
    std::vector<std::string> args;
    std::vector<ExitProc> exit_procs;
    std::vector<PortRange> ports;
    std::vector<PortDevice*> devices;
    InterruptHandler vectors[256] = {};
    bool in_service = false;
    bool in_interrupt = false;
    bool halting = false;
    uint64_t halt_started_ns = UINT64_MAX;
    int exit_code = 0;
    // The end a `hangup` line asked for, -1 for none: taken like a signal's
    // at the next touch point, but never while the sysop's program runs.
    int halt_in_door = -1;
    uint64_t last_pump_ns = 0;
};

// The booted machine; none before the first boot.
extern Machine* machine;

// The bus starts afresh (machine_bus.cpp): no ports mapped but the 8259's,
// every port's quick values cleared. Boot calls it.
void BusBoot();

// Delivers the raised, unmasked interrupt requests to their handlers while
// interrupts are enabled (machine_bus.cpp).
void DeliverInterrupts();

// The end a touch point acts on now, -1 for none: a signal's first.
inline int TakePendingHalt() {
    int code = cpu.pending_halt.exchange(-1);
    if (code < 0) std::swap(code, machine->halt_in_door);
    return code;
}

inline bool AnyHaltPending() {
    return cpu.pending_halt.load(std::memory_order_relaxed) >= 0 || machine->halt_in_door >= 0;
}

}  // namespace pc::detail
