// The machine: start-up, the command line, the exit-procedure chain, the I/O
// bus with the 8259 interrupt controller and the vector table, and the touch
// point where interrupts and pending ends are delivered.
#include "platform/machine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "platform/line/line.h"

namespace pc {
namespace {

using detail::cpu;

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

// Port dispatch by 8-port block: the block's device and which of its eight
// ports that device owns; a block two devices share is scanned.
struct PortBlock {
    PortDevice* device = nullptr;
    uint8_t owned = 0;
    bool shared = false;
};
std::array<PortBlock, detail::kBusPorts / 8> port_blocks{};

// A touch point costs a decrement; every so many touches, or at once when an
// interrupt line rises or a device asks, it runs the machine's service. A
// door sending a picture makes a few touches a byte (the tick count and the
// register reads), and the service (the host clock, the devices) costs as
// much as a few hundred of them, so it comes every 2048 touches: a few
// microseconds of the door's work, far inside the millisecond at which the
// line is looked at, while waits service at once.
constexpr uint32_t kTouchesPerService = 2048;

Machine* machine = nullptr;

// The booted machine's way to wake its host's sleep when a signal asks for
// the end; kept beside the machine since a signal handler reads it.
std::atomic<detail::EndWaker> end_waker{nullptr};

// Notes that the end has begun (once): from here on the exit procedures run.
void BeginHalt() {
    machine->halting = true;
    machine->halt_started_ns = machine->host->MonotonicNs();
}

// The end a touch point acts on now, -1 for none: a signal's first.
int TakePendingHalt() {
    int code = cpu.pending_halt.exchange(-1);
    if (code < 0) std::swap(code, machine->halt_in_door);
    return code;
}

bool AnyHaltPending() { return cpu.pending_halt.load(std::memory_order_relaxed) >= 0 || machine->halt_in_door >= 0; }

// Each procedure is taken off the chain before it runs, so none runs twice
// even when one of them ends the program again. A Halt inside an exit
// procedure only changes the exit code, and the chain goes on, as Turbo
// Pascal's ExitProc chain does.
void RunExitProcChain() {
    while (machine && !machine->exit_procs.empty()) {
        ExitProc proc = machine->exit_procs.back();
        machine->exit_procs.pop_back();
        try {
            proc();
        } catch (const Halted& h) {
            machine->exit_code = h.exit_code;
        }
    }
}

// Lowest-numbered unmasked IRQ whose line is up and that is not blocked by an
// interrupt of equal or higher priority still in service; -1 for none.
int PendingIrq() {
    uint8_t requests = static_cast<uint8_t>(cpu.pic.lines & ~cpu.pic.mask);
    for (int irq = 0; irq < 8; ++irq) {
        uint8_t bit = static_cast<uint8_t>(1u << irq);
        if (cpu.pic.in_service & bit) return -1;
        if (requests & bit) return irq;
    }
    return -1;
}

void DeliverInterrupts() {
    // The UART keeps its line up while data waits, so after the handler's end
    // of interrupt a still-raised line is delivered again (level semantics),
    // which also keeps a byte that arrived during the handler from being lost.
    for (int guard = 0; guard < 64; ++guard) {
        if (!cpu.interrupts_enabled) return;
        int irq = PendingIrq();
        if (irq < 0) return;
        uint8_t vector = static_cast<uint8_t>(8 + irq);
        InterruptHandler handler = machine->vectors[vector];
        cpu.pic.in_service |= static_cast<uint8_t>(1u << irq);
        if (!handler) {
            cpu.pic.in_service &= static_cast<uint8_t>(~(1u << irq));
            cpu.pic.mask |= static_cast<uint8_t>(1u << irq);  // nobody home: mask it
            continue;
        }
        cpu.interrupts_enabled = false;  // the CPU clears IF on entry
        machine->in_interrupt = true;
        handler();
        machine->in_interrupt = false;
        cpu.interrupts_enabled = true;  // IRET restores it
    }
}

struct PicDevice : PortDevice {
    PicDevice() { wants_service = false; }
    uint8_t In(uint16_t port) override { return port == 0x21 ? cpu.pic.mask : cpu.pic.in_service; }
    void Out(uint16_t port, uint8_t value) override {
        if (port == 0x21) {
            cpu.pic.mask = value;
            detail::ServiceAtNextTouch();  // an unmasked request is delivered at the next touch
        } else if (value == 0x20) {        // non-specific end of interrupt: highest in service
            for (int irq = 0; irq < 8; ++irq) {
                uint8_t bit = static_cast<uint8_t>(1u << irq);
                if (cpu.pic.in_service & bit) {
                    cpu.pic.in_service &= static_cast<uint8_t>(~bit);
                    break;
                }
            }
        }
    }
};
PicDevice pic_device;

uint64_t LinesMachine::HostNs() { return machine_.host->MonotonicNs(); }
uint64_t LinesMachine::EndStartedNs() { return machine_.halt_started_ns; }
void LinesMachine::HungUp() {
    if (machine_.halting) return;
    machine_.halt_in_door = 0;
    detail::ServiceAtNextTouch();
}

}  // namespace

namespace detail {

CpuState cpu;
uint16_t port_read_values[kBusPorts] = {};
uint16_t port_idle_writes[kBusPorts] = {};
WriteStage* port_write_stages[kBusPorts] = {};

namespace {
// The last machine is taken down before the next one starts: its UARTs
// give their lines back to its own host, while that host is still there.
void TakeDownMachine() {
    if (!machine) return;
    UartsTakeDown();
    delete machine;
    machine = nullptr;
}
}  // namespace

void Boot(std::unique_ptr<Host> host, const BootOptions& options) {
    TakeDownMachine();
    machine = new Machine;
    machine->host = std::move(host);
    cpu.countdown = cpu.period = 1;
    cpu.touches_owed = 0;
    cpu.recent_host_ns = 0;
    cpu.interrupts_enabled = true;
    cpu.pic = Pic8259{};
    cpu.ticks = TickCache{};
    cpu.pending_halt.store(-1);
    port_blocks.fill(PortBlock{});
    std::fill(std::begin(port_read_values), std::end(port_read_values), 0);
    std::fill(std::begin(port_idle_writes), std::end(port_idle_writes), 0);
    std::fill(std::begin(port_write_stages), std::end(port_write_stages), nullptr);
    end_waker.store(options.end_waker);
    for (int i = 0; i < options.argc; ++i) machine->args.emplace_back(options.argv[i]);
    RegisterPorts(0x20, 2, &pic_device);
    // Every module of the machine with state of its own starts afresh here,
    // in this order; a new module adds its reset to this list.
    ConsoleBoot(options);
    ClockBoot(options);
    KeyboardBoot();
    UartsBoot();
    SpeakerBoot();
    DosFilesBoot();
    DosDirectoriesBoot();
}

Host& CurrentHost() { return *machine->host; }
bool Booted() { return machine != nullptr; }

namespace {
void MapPorts(const PortRange& r) {
    for (uint32_t port = r.first; port < uint32_t{r.first} + r.count; ++port) {
        auto& block = port_blocks[detail::BusPort(static_cast<uint16_t>(port)) / 8];
        if (block.device && block.device != r.device) block.shared = true;
        block.device = r.device;
        block.owned = static_cast<uint8_t>(block.owned | (1u << (port % 8)));
    }
}
}  // namespace

void RegisterPorts(uint16_t first_port, uint16_t count, PortDevice* device) {
    machine->ports.push_back({first_port, count, device});
    MapPorts(machine->ports.back());
    for (PortDevice* d : machine->devices)
        if (d == device) return;
    machine->devices.push_back(device);
}

void UnregisterPorts(PortDevice* device) {
    std::erase_if(machine->ports, [&](const PortRange& r) { return r.device == device; });
    port_blocks.fill(PortBlock{});
    for (const PortRange& r : machine->ports) MapPorts(r);
    std::erase(machine->devices, device);
}

void SetIrqLine(int irq, bool level) {
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (level) {
        if (!(cpu.pic.lines & bit)) ServiceAtNextTouch();  // delivered at the next touch
        cpu.pic.lines |= bit;
    } else
        cpu.pic.lines &= static_cast<uint8_t>(~bit);
}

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

namespace {
// The earliest NextDeadlineNs of the registered devices.
uint64_t NextDeviceDeadlineNs() {
    uint64_t deadline = UINT64_MAX;
    for (PortDevice* device : machine->devices) deadline = std::min(deadline, device->NextDeadlineNs());
    return deadline;
}
}  // namespace

void RequestHalt(int exit_code) {
    cpu.pending_halt.store(exit_code, std::memory_order_relaxed);
    if (EndWaker wake = end_waker.load()) wake();
}
bool HaltPending() { return cpu.pending_halt.load(std::memory_order_relaxed) >= 0; }
line::MachineSide& MachineForLines() { return machine->lines; }
int ExitCode() { return machine ? machine->exit_code : 0; }

int RunExitProcs(int exit_code) {
    if (!machine) return exit_code;
    if (!machine->halting) {
        BeginHalt();
        machine->exit_code = exit_code;
    }
    RunExitProcChain();
    return machine->exit_code;
}

void HandOverToHost() {
    if (!machine || machine->in_service) return;
    for (PortDevice* device : machine->devices)
        if (device->wants_service) device->HandOver();
    machine->host->HandedOver();
}

namespace {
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

void ShutdownDevices() {
    if (!machine) return;
    for (PortDevice* device : machine->devices) device->Shutdown();
}

}  // namespace detail

int ParamCount() { return machine ? static_cast<int>(machine->args.size()) - 1 : 0; }

std::string ParamStr(int index) {
    if (!machine || index < 0 || index >= static_cast<int>(machine->args.size())) return {};
    return machine->args[static_cast<std::size_t>(index)];
}

void AddExitProc(ExitProc proc) { machine->exit_procs.push_back(proc); }

void Halt(int exit_code) {
    if (!machine) throw Halted{exit_code};
    machine->exit_code = exit_code;
    if (machine->halting) throw Halted{exit_code};  // from inside an exit procedure
    BeginHalt();
    RunExitProcChain();
    machine->host->Present();
    throw Halted{machine->exit_code};
}

namespace {
// The device that answers a port: the block's own device, else the ranges.
PortDevice* DeviceAt(uint16_t port) {
    const auto& block = port_blocks[port / 8];
    if (!block.shared) return (block.owned & (1u << (port % 8))) ? block.device : nullptr;
    for (const auto& r : machine->ports)
        if (port >= r.first && port < r.first + r.count) return r.device;
    return nullptr;
}
}  // namespace

namespace detail {

// The full accesses are kept out of line so that the quick ones in the
// door's loops need no saved registers.
[[gnu::noinline]] uint8_t DeviceIn(uint16_t port) {
    port = BusPort(port);
    PortDevice* device = DeviceAt(port);
    return device ? device->In(port) : 0xFF;  // 0xFF: nothing on the bus
}

[[gnu::noinline]] uint8_t ServiceMachineThenIn(uint16_t port) {
    ServiceMachine();
    return DeviceIn(port);
}

[[gnu::noinline]] void DeviceOut(uint16_t port, uint8_t value) {
    port = BusPort(port);
    if (PortDevice* device = DeviceAt(port)) device->Out(port, value);
}

[[gnu::noinline]] std::size_t DeviceOutRun(uint16_t port, const uint8_t* bytes, std::size_t count) {
    port = BusPort(port);
    PortDevice* device = DeviceAt(port);
    return device ? device->OutRun(port, bytes, count) : 0;
}

}  // namespace detail

InterruptHandler GetIntVec(uint8_t vector) { return machine->vectors[vector]; }
void SetIntVec(uint8_t vector, InterruptHandler handler) { machine->vectors[vector] = handler; }

}  // namespace pc
