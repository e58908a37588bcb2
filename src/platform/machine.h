// Inside the virtual PC: how its devices and its host back-end meet.
// Only src/platform/ includes this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/pc.h"

namespace pc {

namespace line {
class MachineSide;
}  // namespace line

// A device on the I/O bus. The machine routes each port to the device that
// registered it.
struct PortDevice {
    virtual ~PortDevice() = default;
    virtual uint8_t In(uint16_t port) = 0;
    virtual void Out(uint16_t port, uint8_t value) = 0;
    // A run of bytes written to one port (pc::PortOutRun): how many the
    // device took whole, 0 when it takes them only one Out at a time.
    virtual std::size_t OutRun(uint16_t /*port*/, const uint8_t* /*bytes*/, std::size_t /*count*/) { return 0; }
    // Called by the machine's service: look at the host side (cheaply) and
    // raise interrupt requests through detail::SetIrqLine.
    virtual void Service() {}
    // False while the device has nothing to watch: the touch point then skips
    // its Service (a port with no line, a silent speaker). A device sets it
    // again itself when it has something to watch.
    bool wants_service = true;
    // Earliest host deadline (ns) at which this device needs Service again
    // even if nothing arrives (pacing, batching); UINT64_MAX for none.
    virtual uint64_t NextDeadlineNs() { return UINT64_MAX; }
    // The machine is about to spend host time outside the door's code (see
    // HandOverToHost): give the host now what the device holds for it.
    virtual void HandOver() {}
    // Gives the host side back (restore terminal settings, flush).
    virtual void Shutdown() {}
};

namespace detail {

// The host back-end's async-signal-safe way to wake its sleep (RequestHalt
// calls it); none by default.
using EndWaker = void (*)();

// Machine set-up by a back-end, before the program's code runs.
struct BootOptions {
    int argc = 0;
    char** argv = nullptr;
    uint8_t video_mode = 3;
    double timescale = 1.0;
    int screen_rows = kScreenRows;  // halvex-render asks for more
    EndWaker end_waker = nullptr;
};
void Boot(std::unique_ptr<Host> host, const BootOptions& options);
Host& CurrentHost();
bool Booted();

// Devices register their port ranges here.
void RegisterPorts(uint16_t first_port, uint16_t count, PortDevice* device);
void UnregisterPorts(PortDevice* device);

// The 8259's input lines: a device raises or lowers its IRQ line level.
void SetIrqLine(int irq, bool level);

// A signal asked the program to end with this code; the machine's service
// (ServiceMachine) acts on it at the next touch point.
// Async-signal-safe. A later request replaces an earlier one still pending.
// It also calls the end waker, so that a machine asleep in the host wakes
// at once whichever thread the signal landed on.
void RequestHalt(int exit_code);
// Whether a signal's end is pending (asked for and not yet acted on): it
// also ends a program run for the sysop.
bool HaltPending();
// The booted machine as its lines see it (line::MachineSide): its host's
// clock, the PC clock's rate, the host time at which its end began, and the
// end a `hangup` line asks for when its caller leaves, which the door acts
// on at its next touch point but never during a program run for the sysop
// (the shell goes on, and the door ends once it has returned). Valid while
// this machine is booted; its UARTs are taken down before it goes.
line::MachineSide& MachineForLines();

// Runs the exit procedures that have not run yet, newest first, each at most
// once; a Halt inside one sets the exit code and the chain goes on. For the
// program's entry when the program ends other than through Halt (an escaped
// exception, std::terminate). Returns the exit code a Halt inside the chain
// asked for, or the code given.
int RunExitProcs(int exit_code);

// Exit codes of ends that are not the door's own: a C++ exception that
// escapes the program (Turbo Pascal's run-time errors 203 "heap overflow"
// and 217 "unhandled exception"), kept apart from the door's 0 and
// Ctrl-Break's 255.
constexpr int kExitOutOfMemory = 203;
constexpr int kExitUncaughtException = 217;

// The code the program ends with once Halt has begun (the last Halt's).
int ExitCode();

// The next touch point runs the machine's service (a device whose state
// changed outside a touch point asks for it).
void ServiceAtNextTouch();
// The host clock as the machine's last service read it: at most a few
// touches old, and fresh after every wait. The tick count is read from it, since
// the door reads the ticks once a byte it sends.
uint64_t ReadHostNsNow();
// Notes a fresh host time as the recent one (and whether the cached tick
// count still holds at it).
void SetRecentHostNs(uint64_t host_ns);
inline uint64_t RecentHostNs() { return cpu.recent_host_ns != 0 ? cpu.recent_host_ns : ReadHostNsNow(); }

// The sysop's keys are taken into the keyboard buffer now (after a sleep,
// and when the key test finds none).
void PumpKeysNow();

// Spending host time. Every platform call that may spend time in the host
// outside the door's own code (a DOS file or directory call, a program run,
// a delay, Idle) obeys one rule, so that what the door has written reaches
// the caller whatever the door does next:
//  - before the call, every device hands the host what it holds (a line's
//    output batch leaves now), so no byte waits on the call;
//  - a call that lasts waits in WaitInHost, which keeps the devices served
//    on a fresh clock: a caller's bytes reach the receive ring, telnet
//    answers and paced output go out, as the serial interrupt of a PC keeps
//    running whatever program has the processor.
void HandOverToHost();
enum class WaitKind {
    // The door itself waits (Idle, Delay): the sysop's keys and screen are
    // looked at, and every pending end is acted on when it wakes.
    kDoor,
    // A program run for the sysop has the terminal: only the devices are
    // served; no end is acted on (a signal's end cuts the sleep short so the
    // caller can end the program).
    kAway,
};
// Sleeps until host_deadline_ns on the host's monotonic clock at the latest,
// or until input (a watched descriptor) or a device's own deadline wakes the
// machine, then services as the kind says. Idle, Delay and the wait for
// the sysop's program all sleep here.
void WaitInHost(uint64_t host_deadline_ns, WaitKind kind);

// The host directory that the door's DOS current drive and directory map to:
// the sysop's shell starts there. Defined by the DOS file services.
std::string HostCurrentDirectory();

// Each module with state puts it back as a fresh machine has it at boot;
// Boot calls them in this order: the console, the clock, the keyboard, the
// four UARTs (whose lines their back-end opens at the first access), the
// timer/speaker, the DOS file handles and the DOS current directories.
// Nothing finds out for itself that the machine is new.
void ConsoleBoot(const BootOptions& options);
void ClockBoot(const BootOptions& options);
void KeyboardBoot();
void UartsBoot();
void SpeakerBoot();
void DosFilesBoot();
void DosDirectoriesBoot();
// The last machine's UARTs are removed before it goes, so that each line is
// given back to the host it came from.
void UartsTakeDown();

// Gives every device's host side back (end of the program).
void ShutdownDevices();

// Keyboard buffer (BIOS words: scan code high, character low).
void KbdPush(uint8_t character, uint8_t scan_code);

// Screen geometry of the console model (rows may exceed 25 for the renderer).
int ScreenRows();
uint8_t* ScreenCells();  // ScreenRows() * 160 bytes
struct CursorState {
    int x = 1, y = 1;  // screen coordinates, counted from 1
    uint16_t shape = 0x0607;
};
CursorState Cursor();
bool TakenOver();

// Host time scaled to the PC clock.
uint64_t PcNanos();
// Converts a PC-time duration to host nanoseconds.
uint64_t PcToHostNs(uint64_t pc_ns);
uint64_t HostToPcNs(uint64_t host_ns);

}  // namespace detail
}  // namespace pc
