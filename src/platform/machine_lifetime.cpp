// The machine's lifetime: boot (every module starts afresh), the command
// line, the end of the program and its exit-procedure chain, and what the
// machine's lines read of it.
#include <algorithm>
#include <atomic>

#include "platform/machine_state.h"

namespace pc {
namespace detail {

CpuState cpu;
Machine* machine = nullptr;

namespace {

// The booted machine's way to wake its host's sleep when a signal asks for
// the end; kept beside the machine since a signal handler reads it.
std::atomic<EndWaker> end_waker{nullptr};

// Notes that the end has begun (once): from here on the exit procedures run.
void BeginHalt() {
    machine->halting = true;
    machine->halt_started_ns = machine->host->MonotonicNs();
}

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

// The last machine is taken down before the next one starts: its UARTs
// give their lines back to its own host, while that host is still there.
void TakeDownMachine() {
    if (!machine) return;
    UartsTakeDown();
    delete machine;
    machine = nullptr;
}

}  // namespace

uint64_t LinesMachine::HostNs() { return machine_.host->MonotonicNs(); }
uint64_t LinesMachine::EndStartedNs() { return machine_.halt_started_ns; }
void LinesMachine::HungUp() {
    if (machine_.halting) return;
    machine_.halt_in_door = 0;
    ServiceAtNextTouch();
}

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
    BusBoot();
    end_waker.store(options.end_waker);
    for (int i = 0; i < options.argc; ++i) machine->args.emplace_back(options.argv[i]);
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

void ShutdownDevices() {
    if (!machine) return;
    for (PortDevice* device : machine->devices) device->Shutdown();
}

}  // namespace detail

using detail::machine;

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
    detail::BeginHalt();
    detail::RunExitProcChain();
    machine->host->Present();
    throw Halted{machine->exit_code};
}

}  // namespace pc
