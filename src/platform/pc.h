// The virtual PC: the one interface through which the door reaches DOS, the
// BIOS and the PC's hardware. Door code (everything outside src/platform/)
// includes this header and nothing of the host.
//
// The machine is single-threaded. "Interrupts" (the serial receive IRQ, the
// signals that end the door) are delivered at the points where the door
// touches the platform: port reads, port writes that reach a device, STI
// with a request waiting, the tick count, the keyboard test, delays and
// Idle. A write that changes nothing a device must see (a byte staged for
// an unpaced line, a register written with the value it holds), STI with
// nothing waiting and console output deliver nothing, so they stay plain
// memory operations. Whatever spends host time outside the door's own code
// (a DOS file or directory call, a program run, a delay, Idle) first hands
// the host what the door has written to a serial port, so nothing the
// caller should see waits on that call.
//
// Two kinds of back-end sit behind this interface: the host back-end
// (src/platform/host/, the sysop's terminal, real lines, real sound) and the
// test back-end (src/platform/test/, a virtual clock, scripted keys and
// in-memory lines). A binary links exactly one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pc {

// ---------------------------------------------------------------------------
// Program: command line, exit code and the exit-procedure chain.

int ParamCount();                 // number of command-line words after the program name
std::string ParamStr(int index);  // word 1..ParamCount(); "" outside

using ExitProc = void (*)();
// Installs a procedure to run when the program ends. Procedures run in reverse
// order of installation, each exactly once, whatever ends the program.
void AddExitProc(ExitProc proc);

// Ends the program with the exit code: runs the exit procedures, gives the
// host terminal and lines back, and leaves. Never returns (the test back-end
// unwinds to its runner with pc::Halted instead of leaving the process).
[[noreturn]] void Halt(int exit_code);

// Thrown by Halt so that the program's entry (or a test) sees the end with its
// code after the exit procedures have run. Door code never catches it.
struct Halted {
    int exit_code;
};

// ---------------------------------------------------------------------------
// Video memory and the local text console.

constexpr uint16_t kColorVideoSegment = 0xB800;
constexpr uint16_t kMonoVideoSegment = 0xB000;
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr std::size_t kScreenBytes = kScreenColumns * kScreenRows * 2;  // 4000

// The BIOS video mode the console was in when the program started: 3 (colour
// text) or 7 (monochrome text), after HALVEX_VIDEOMODE.
uint8_t VideoModeAtStart();

// The text screen's memory at that segment, character byte then attribute byte
// per cell, 160 bytes a row. Only the segment of the current mode (B000h in
// mode 7, else B800h) has memory; any other segment gives nullptr.
uint8_t* VideoMemory(uint16_t segment);

// The console's current text attribute (Crt's TextAttr): every character the
// console writes takes it.
extern uint8_t TextAttr;

// Output window, in screen coordinates counted from 1. Ignored when invalid.
// Sets the cursor to the window's top-left corner.
void ConWindow(int x1, int y1, int x2, int y2);
// Cursor position relative to the window; a target outside it is ignored.
void ConGotoXY(int x, int y);
int ConWhereX();
int ConWhereY();
void ConClrScr();  // the window blank in TextAttr, cursor to (1,1)
void ConClrEol();  // from the cursor to the window's right edge, cursor unchanged
// One byte: CR, LF, BEL and BS act; every other byte shows its CP437 glyph at
// the cursor in TextAttr; wrap at the window's right edge (no deferred wrap)
// and scroll inside the window.
void ConWriteChar(uint8_t ch);
// ConWriteChar for each byte: the console's own text. A line the sysop's log
// should keep goes through SysopMessage instead.
void ConWriteText(const char* text);
// One line for the sysop, never the caller (a file error that ends the
// door): drawn at the cursor as ConWriteChar draws it, then CR LF. Once the
// screen is taken over it is also kept as a message line: with no console
// it goes to standard error as well, so the BBS's log keeps it; with a
// console the last ones are shown again on the terminal after the door
// gives it back. A BEL in it sounds and is no part of the line; it holds
// no CR or LF.
void SysopMessage(std::string_view cp437_line);
// The bytes a bulk write leaves to its caller, and with them which bytes it
// draws as glyphs: every byte but those and the console's own controls (CR,
// LF, BEL, BS), which it carries out as ConWriteChar does.
struct ConStopBytes {
    bool stops[256] = {};
    bool glyphs[256] = {};
    // Every stop is a control byte (below 20h, or 7Fh): the console may then
    // look for the end of a run several bytes at a time.
    bool controls_only = true;
    static constexpr ConStopBytes Of(std::initializer_list<uint8_t> bytes) {
        ConStopBytes table;
        for (bool& glyph : table.glyphs) glyph = true;
        for (uint8_t b : {uint8_t{13}, uint8_t{10}, uint8_t{7}, uint8_t{8}}) table.glyphs[b] = false;
        for (uint8_t b : bytes) {
            table.stops[b] = true;
            table.glyphs[b] = false;
            if (b >= 0x20 && b != 0x7F) table.controls_only = false;
        }
        return table;
    }
};
// ConWriteChar for each byte up to the first one that `stop` names, a row's
// stretch of glyphs at a time straight into video memory (bulk output);
// returns how many bytes it wrote, so bytes[result] is the stop (if any).
std::size_t ConWriteBytes(const uint8_t* bytes, std::size_t count, const ConStopBytes& stop);
// Until the door takes the screen over, what the console writes also goes to
// the sysop's terminal as plain lines (or to standard error without a
// console), so set-up messages land in the terminal's scrollback.
void ConTakeOver();
// Line input with echo and backspace editing at the console (the local logon).
std::string ConReadLine();

// BIOS video 03h / 01h: the cursor shape (start scan line high byte, end scan
// line low byte; bit 5 of the start line hides the cursor).
uint16_t BiosGetCursorShape();
void BiosSetCursorShape(uint16_t shape);
// BIOS video 10h/03h: whether bit 7 of an attribute blinks (true, the PC's
// state at start) or selects a bright background (iCE colours).
void BiosSetBlink(bool blink);
bool BiosBlinkEnabled();

// ---------------------------------------------------------------------------
// Keyboard (BIOS int 16h semantics).

bool KbdKeyPressed();  // a key waits; never waits itself
// Waits for a key: its character, or 0 for an extended key, whose scan code
// the next call returns.
uint8_t KbdReadKey();
constexpr uint8_t kShiftNumLock = 0x20;
uint8_t KbdShiftState();  // BIOS keyboard 02h: bit 5 = Num Lock

// ---------------------------------------------------------------------------
// Clock. The PC's clock runs HALVEX_TIMESCALE times faster than the host's.

struct TimeOfDay {
    uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
TimeOfDay DosGetTime();       // DOS int 21h function 2Ch
inline uint16_t BiosTicks();  // the word at 0040:006Ch, ~18.2 per second
uint64_t PcMillis();          // PC milliseconds since the machine started
void Delay(uint32_t milliseconds);
// The console's BEL beeps without holding the drawing up, over whatever the
// speaker plays. A program about to play on the speaker itself waits here
// until the beep has ended, so that its own tones are heard whole (at once
// when no beep sounds).
void WaitForBeep();
// The door has polled and found nothing to do: sleep in the host until a key
// or a caller's byte may have arrived, or until the next clock tick is due.
// Keeps an idle door off the CPU; never needed for correctness.
void Idle();
// The same for a door that knows nothing it watches can change before the
// PC clock reaches until_pc_ms (PcMillis): the sleep lasts until then, or
// until a key or a caller's byte may have arrived, a signal asks for the
// end, or a device's own timer falls due (the speaker's beeps and tones, a
// paced line's characters, output the line still holds). Returns after one
// such wake; the caller looks again and sleeps again. kNoDeadline: only
// those wake it.
constexpr uint64_t kNoDeadline = UINT64_MAX;
void IdleUntil(uint64_t until_pc_ms);

// ---------------------------------------------------------------------------
// I/O ports, interrupt flag and the vector table.

// These, and BiosTicks, are defined inline in quick_calls.h: the door makes
// several of these calls for every byte it sends.
inline uint8_t PortIn(uint16_t port);
inline void PortOut(uint16_t port, uint8_t value);
inline void DisableInterrupts();  // CLI
inline void EnableInterrupts();   // STI
// REP OUTSB to a UART's THR, the way a 16550 takes a burst into its
// transmit FIFO: on a line with no character timing to keep (neither paced
// nor a serial device), and with the transmitter interrupt off, loopback
// off and the divisor latch closed, the port takes as much of the run as
// its line's batch has room for (a piece of a few kilobytes at most) and
// answers how many bytes it took; the bytes reach the caller exactly as
// the same bytes written to THR one by one. Anywhere else it answers 0 and
// nothing has happened, not even a touch: the driver then writes the bytes
// one at a time with its waits before each. Call it once the transmitter is
// ready (LSR bit 5), as for a single byte.
inline std::size_t PortOutRun(uint16_t port, const uint8_t* bytes, std::size_t count);
// The same calls, for a loop that makes many of them (the driver sending a
// picture byte by byte): made through one PortRun for the whole loop, they
// do exactly what the calls above do, at less cost. Also in quick_calls.h.
class PortRun;

// The serial driver's receive buffer for the UART at port_base has room
// for `bytes` more: its driver says so whenever the room changes (after its
// handler stored bytes, after the program took one). A real UART has no
// such input; the virtual one uses it as a receiver's flow control on the
// lines that can hold the caller's bytes back (sockets, pipes, inherited
// descriptors): it takes no more from the wire than the buffer can hold, so
// nothing the caller sends is dropped, however much comes at once. Every
// byte read from the receiver counts against the room until the next call.
// A serial device's bytes arrive at the wire's pace and are never held; a
// UART whose driver never says has no limit.
void SerialReceiveRoom(uint16_t port_base, uint16_t bytes);

using InterruptHandler = void (*)();
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// ---------------------------------------------------------------------------
// DOS file services. Every call returns a DOS error code, 0 for success
// (2 file not found, 3 path not found, 4 too many open files, 5 access
// denied, 6 invalid handle, 32 sharing violation, 33 lock violation; a DOS
// critical error n is reported as 150 + n, so a general failure is 162).
// Names are DOS paths: a drive letter maps through HALVEX_DRIVE_<letter>,
// "\" and "/" both separate, and each name is matched without regard to case.

namespace dos {
constexpr uint16_t kOk = 0;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kSharingViolation = 32;
constexpr uint16_t kLockViolation = 33;
constexpr uint16_t kCriticalErrorBase = 150;
}  // namespace dos

// Open mode byte of function 3Dh: bits 0-2 access (0 read, 1 write, 2 both),
// bits 4-6 sharing (00h compatibility, 10h deny all, 20h deny write,
// 30h deny read, 40h deny none).
uint16_t DosOpen(const std::string& name, uint8_t mode, uint16_t& handle);                        // 3Dh
uint16_t DosCreate(const std::string& name, uint8_t attributes, uint16_t& handle);                // 3Ch
uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& bytes_read);            // 3Fh
uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t& bytes_written);  // 40h
// 42h: method 0 from the start, 1 from the current position, 2 from the end.
uint16_t DosSeek(uint16_t handle, int32_t distance, uint8_t method, uint32_t& new_position);
uint16_t DosClose(uint16_t handle);                                           // 3Eh
uint16_t DosLockRegion(uint16_t handle, uint32_t offset, uint32_t length);    // 5Ch/00h
uint16_t DosUnlockRegion(uint16_t handle, uint32_t offset, uint32_t length);  // 5Ch/01h

// What holds a region of an open file, asked without taking anything (the
// host's F_OFD_GETLK; DOS itself has no such call, a checker needs it): the
// first lock of another handle or program that a DOS lock of the region
// would meet, whether SHARE is loaded or not.
struct DosLockSeen {
    bool held = false;
    bool exclusive = false;  // a write lock: reads of the region by others fail too
    bool by_door = false;    // a door's handle (no process is named for it)
    int32_t pid = 0;         // the program that holds it, when by_door is false
};
uint16_t DosLockQuery(uint16_t handle, uint32_t offset, uint32_t length, DosLockSeen& seen);
// The host file a DOS name stands for, through the drive mapping and with
// every symbolic link followed, for the checker's look at where a list's
// names lead. The file must exist.
uint16_t DosHostPathOf(const std::string& name, std::string& host_path);

struct DosSearchRec {
    std::string name;  // the name as the directory has it
    uint8_t attributes = 0;
    uint32_t size = 0;
};
constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrVolume = 0x08,
                  kAttrDirectory = 0x10, kAttrArchive = 0x20;
// 4Eh: find the first entry matching name (wildcards * and ? in the last
// component) whose attributes are allowed by the mask (mask 0: normal files).
uint16_t DosFindFirst(const std::string& name, uint8_t attribute_mask, DosSearchRec& found);

uint8_t DosGetDrive();            // 19h: 0 = A:
void DosSetDrive(uint8_t drive);  // 0Eh
// 47h: the current directory of a drive (0 = default, 1 = A:) as "X:\PATH".
uint16_t DosGetCurDir(uint8_t drive, std::string& path);
uint16_t DosChDir(const std::string& path);  // 3Bh
// 60h: the fully qualified form of a name, "X:\DIR\NAME", with "." and ".."
// worked out and every name that exists spelled as the host has it (the one
// the door's lookup without regard to case picks), so that two spellings of
// one file give one text. Error 3 when a directory on the way is missing.
uint16_t DosTrueName(const std::string& name, std::string& full);
// Environment variable; empty when unset.
std::string DosGetEnv(const std::string& name);
// 4Bh: runs a program with its command tail and waits for it. The sysop's
// terminal is given back to the program meanwhile.
uint16_t DosExec(const std::string& program, const std::string& command_tail);
// Multiplex 2Fh function 1000h: is file sharing (SHARE) loaded (HALVEX_SHARE).
bool ShareLoaded();

}  // namespace pc

#include "platform/quick_calls.h"
