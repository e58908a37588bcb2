// The machine's service and its waits: the touch-point countdown that runs
// the service every so many touches (or at once when asked), the service
// itself (a pending end, the host clock, the sysop's keys and screen, the
// devices, the interrupts), the hand-over before host time is spent, and the
// sleep in the host (WaitInHost).
#include <algorithm>

#include "platform/machine_state.h"

namespace pc::detail {
namespace {

// A touch point costs a decrement; every so many touches, or at once when an
// interrupt line rises or a device asks, it runs the machine's service. A
// door sending a picture makes a few touches a byte (the tick count and the
// register reads), and the service (the host clock, the devices) costs as
// much as a few hundred of them, so it comes every 2048 touches: a few
// microseconds of the door's work, far inside the millisecond at which the
// line is looked at, while waits service at once.
constexpr uint32_t kTouchesPerService = 2048;

// The earliest NextDeadlineNs of the registered devices.
uint64_t NextDeviceDeadlineNs() {
    uint64_t deadline = UINT64_MAX;
    for (PortDevice* device : machine->devices) deadline = std::min(deadline, device->NextDeadlineNs());
    return deadline;
}

// The devices served on a fresh clock, their interrupts delivered; no end
// is acted on and the sysop's terminal is left alone (it belongs to the
// program that runs meanwhile).
void ServiceDevicesOnly() {
    if (machine->in_service) return;
    SetRecentHostNs(machine->host->MonotonicNs());
    machine->in_service = true;
    for (PortDevice* device : machine->devices)
        if (device->wants_service) device->Service();
    machine->in_service = false;
    DeliverInterrupts();
}

}  // namespace

uint64_t ReadHostNsNow() {
    SetRecentHostNs(machine->host->MonotonicNs());
    return cpu.recent_host_ns;
}

void ServiceAtNextTouch() {
    // A countdown at 0 (a touch inside the machine's service ran it out) is set to
    // 1 as well, so the next touch cannot wrap it round.
    uint32_t left = cpu.countdown;
    if (left == 1) return;
    cpu.touches_owed += cpu.period - std::min(left, cpu.period);
    cpu.countdown = cpu.period = 1;
}

// Kept out of line: STI calls it only when a request waits, and the quick
// STI then needs no saved registers.
[[gnu::noinline]] void ServiceMachineNow() {
    ServiceAtNextTouch();
    Touch();
}

void ServiceMachine() {
    if (!machine) {  // before boot: nothing to service, look again next touch
        cpu.countdown = cpu.period = 1;
        return;
    }
    if (machine->in_service) {  // a touch inside a device's own service: look again next touch
        ServiceAtNextTouch();
        return;
    }
    uint32_t touches = cpu.touches_owed + cpu.period - std::min(cpu.countdown, cpu.period);
    cpu.touches_owed = 0;
    cpu.countdown = cpu.period = kTouchesPerService;
    machine->in_service = true;
    // A pending end is acted on in the main program only, never from inside
    // an interrupt handler, so the handler's device state stays whole.
    if (!machine->halting && !machine->in_interrupt && AnyHaltPending()) {
        int halt_code = TakePendingHalt();
        machine->in_service = false;
        if (halt_code >= 0) Halt(halt_code);
        machine->in_service = true;
    }

    machine->host->Touched(touches);
    // The terminal is looked at once a millisecond; waits (Idle, Delay)
    // pump the keys themselves.
    uint64_t now = machine->host->MonotonicNs();
    SetRecentHostNs(now);
    if (now - machine->last_pump_ns >= 1'000'000) {
        machine->last_pump_ns = now;
        machine->host->PumpKeys();
        machine->host->Present();
    }
    for (PortDevice* device : machine->devices)
        if (device->wants_service) device->Service();
    machine->in_service = false;
    if (cpu.interrupts_enabled && (cpu.pic.lines & ~cpu.pic.mask)) DeliverInterrupts();
    // An end asked for during this service (by a line that hung up, or an
    // interrupt handler) is acted on at the next touch.
    if (!machine->halting && AnyHaltPending()) ServiceAtNextTouch();
}

void PumpKeysNow() {
    machine->last_pump_ns = machine->host->MonotonicNs();
    machine->host->PumpKeys();
}

void HandOverToHost() {
    if (!machine || machine->in_service) return;
    for (PortDevice* device : machine->devices)
        if (device->wants_service) device->HandOver();
    machine->host->HandedOver();
}

void WaitInHost(uint64_t host_deadline_ns, WaitKind kind) {
    Host& host = *machine->host;
    HandOverToHost();
    uint64_t deadline = std::min(host_deadline_ns, NextDeviceDeadlineNs());
    // An end waits for no sleep: a line that hung up while it handed its
    // batch over, or a signal that came meanwhile, is acted on at once.
    bool end_due = kind == WaitKind::kDoor ? !machine->halting && AnyHaltPending() : HaltPending();
    if (end_due) deadline = 0;
    if (kind == WaitKind::kDoor) host.Present();
    host.WaitUntil(deadline);
    if (kind == WaitKind::kAway) return ServiceDevicesOnly();
    PumpKeysNow();
    ServiceMachineNow();
}

}  // namespace pc::detail
