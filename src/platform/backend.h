// The one seam between the virtual PC and what runs it: pc::Host. The host
// back-end (src/platform/host/) implements it on the real machine, the test
// back-end (src/platform/test/) on a virtual clock with scripted keys and
// in-memory lines, and a test that boots the machine itself derives a host
// of its own. The machine owns exactly one, given to it at boot.
//
// Every call has a default that does nothing, so a back-end overrides only
// what it provides: without a terminal nothing is drawn and no key arrives,
// without a speaker sink the speaker is silent, and without OpenLine no
// serial line can be opened (the door's first access to a port is then a
// set-up error that says so). The defaults are those of a machine with
// nothing attached, on the standard library's monotonic clock.
//
// Only src/platform/ and tests that boot the machine include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pc {

namespace line {
struct Spec;
class Transport;
}  // namespace line
namespace detail {
class SpeakerSink;
}  // namespace detail

class Host {
public:
    virtual ~Host();

    // --- The clock.
    // Host time in nanoseconds on a monotonic clock (unscaled).
    virtual uint64_t MonotonicNs();
    // Called with the number of touch points since the last call; the test
    // back-end moves its virtual clock on a little per touch so that no
    // polling loop can stall virtual time.
    virtual void Touched(uint32_t /*touches*/) {}
    // Wall-clock seconds since local midnight at the moment the machine
    // started, with its fraction in nanoseconds (unscaled, read once).
    // Without one the machine starts at midnight.
    virtual void WallClockAtBoot(uint32_t& seconds_since_midnight, uint32_t& fraction_ns) {
        seconds_since_midnight = 0;
        fraction_ns = 0;
    }
    // Sleeps until input may be waiting (a key, a caller's byte: anything
    // the back-end watches) or until the deadline on the host's monotonic
    // clock. The test back-end advances its virtual clock instead. Without
    // one the machine looks again at once.
    virtual void WaitUntil(uint64_t /*deadline_ns*/) {}
    // The machine is about to spend host time outside the door's code (a
    // DOS file or directory call, a program run, a delay), its devices
    // having handed over what they held (detail::HandOverToHost). The test
    // back-end can pause the door here; the host has nothing to do.
    virtual void HandedOver() {}

    // --- The sysop's terminal and keyboard.
    // Moves any keys the sysop has typed into the machine's keyboard buffer
    // (through pc::detail::KbdPush). Cheap when nothing waits.
    virtual void PumpKeys() {}
    // Draws the video memory and the cursor on the sysop's terminal (only
    // what changed). Called often; the back-end limits its own rate.
    virtual void Present() {}
    // Plain-line output before the screen is taken over (CP437 bytes).
    virtual void PlainWrite(const uint8_t* /*bytes*/, std::size_t /*count*/) {}
    // The door takes the sysop's screen over (alternate screen, raw keys).
    virtual void TakeOver() {}
    // Gives the sysop's terminal back as it was found. Safe to call twice.
    virtual void Restore() {}
    // Keyboard shift state bits other than those the machine tracks itself.
    virtual uint8_t ShiftState() { return 0; }
    // The host's own bell, for BEL on the console where the speaker has no
    // sink to be heard on (HALVEX_SOUND=none).
    virtual void Beep() {}
    // A message line the door wrote on the taken-over console (CP437, no CR
    // or LF; see pc::SysopMessage).
    virtual void MessageLine(const std::string& /*cp437*/) {}

    // --- Programs and the environment.
    // Runs a program with the sysop's terminal handed to it; returns its
    // DOS-style result (0, or an error code when it could not be started).
    // Without one no program is found (DOS error 2).
    virtual uint16_t RunProgram(const std::string& program, const std::string& command_tail);
    // The environment variable, empty when unset (the test back-end keeps
    // its own environment).
    virtual std::string GetEnv(const std::string& /*name*/) { return {}; }

    // --- The host sides of the devices.
    // Opens the caller's line for COMn (1-4) as the line value describes it.
    // On failure nullptr, and error says why in one line.
    virtual std::unique_ptr<line::Transport> OpenLine(const line::Spec& spec, int com_number, std::string& error);
    // Where the speaker's changes go; nullptr for a silent speaker.
    virtual std::unique_ptr<detail::SpeakerSink> MakeSpeakerSink();
    // Whether the host descriptor is an open socket the door inherited.
    virtual bool DescriptorIsSocket(int /*descriptor*/) { return false; }
};

}  // namespace pc
