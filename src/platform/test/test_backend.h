// The test back-end of the virtual PC: a virtual clock that advances only
// when the door waits, scripted keys, a recorded screen, and in-memory
// caller lines. Door tests never sleep in real time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace pc::test {

struct Options {
    std::vector<std::string> args = {"halvex-viewer"};  // argv, program name first
    uint8_t video_mode = 3;
    int screen_rows = 25;
    // PC time of day at boot, seconds since midnight.
    uint32_t start_seconds_since_midnight = 12 * 3600;
    uint8_t shift_state = 0;                   // kShiftNumLock for Num Lock on
    std::map<std::string, std::string> env{};  // the environment the door sees
    // Each touch point (port access, tick read, key test) moves the virtual
    // clock on by this much, so that no polling loop can stall virtual time.
    uint64_t touch_advance_ns = 1000;
    // HALVEX_TIMESCALE: the PC clock runs this many times faster than the
    // virtual host clock.
    double timescale = 1.0;
};

// Starts a fresh machine on the test back-end.
void Boot(const Options& options = {});
// Runs a program body on the booted machine and returns its exit code: the
// code given to pc::Halt, or 0 when the body returns (after the exit
// procedures have run, as for a normal end). A C++ exception that escapes
// the body runs the exit procedures too and gives the host entry's codes
// (pc::detail::kExitOutOfMemory, kExitUncaughtException).
int Run(const std::function<void()>& program);

// Virtual clock.
uint64_t NowNs();
void AdvanceMs(uint64_t milliseconds);
// How many times the machine has slept in the host since boot (each wait
// that a deadline, a key or a device ended): an idle door's wake-ups.
int Sleeps();

// A local key: character, or 0 with a scan code for an extended key. With
// at_ms, the key appears when the PC clock reaches that many milliseconds
// since boot; without, it is typed now.
void PushKey(uint8_t character, uint8_t scan_code = 0);
void PushKeyAt(uint64_t at_ms, uint8_t character, uint8_t scan_code = 0);
void PushKeys(const std::string& text);
void SetShiftState(uint8_t state);

// The screen: row y (1-25) as CP437 bytes, 80 of them; the cell's attribute.
std::string ScreenRow(int y);
uint8_t ScreenAttr(int x, int y);
std::string PlainOutput();  // what reached the terminal before take-over
// The message lines written on the taken-over console (see pc::SysopMessage).
std::vector<std::string> MessageLines();
bool TakenOver();

// Programs run by DosExec: the test decides what they do.
void SetProgramRunner(std::function<uint16_t(const std::string&, const std::string&)> runner);

// How often the host's bell rang so far: the console's BEL where the
// speaker has no sink (HALVEX_SOUND=none); otherwise BEL beeps on the
// speaker (test_speaker.h).
int Beeps();

// Pauses the door each time it is about to spend host time (a DOS file or
// directory call, a program run, a delay), once its devices have handed the
// host what they held: the function runs there, on the door's own thread,
// and sees the caller's lines, the screen and the files as they are at
// that point, however fast the door would have gone on. A test that must
// look at the door in the middle of something (a picture half read) picks
// its moment this way instead of racing the door. Empty: no pause.
void PauseAtHandOver(std::function<void()> pause);

// Host hooks that other platform parts of the test back-end use (the
// in-memory line, the speaker log) to schedule their own wake-ups.
void ScheduleWake(uint64_t at_ns);

}  // namespace pc::test
