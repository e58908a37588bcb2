// The sysop's terminal as the door's console: plain lines before the door
// takes the screen over, then the drawn video memory and raw keys, and the
// terminal given back as found on every end.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/keys.h"
#include "platform/host/terminal_render.h"

namespace pc::host {

class Terminal {
public:
    // Takes the open terminal descriptor (owned from here on).
    Terminal(int fd, const termios& found, TerminalCaps caps);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int fd() const { return fd_; }
    int colors() const { return renderer_.caps().colors; }

    // Console text before the take-over, at the terminal's cursor, in its
    // scrollback: CP437 as UTF-8, CR, LF and BS as themselves.
    void PlainWrite(const uint8_t* bytes, std::size_t count);
    // The door's screen: alternate screen, raw keys (Ctrl-C is a key), drawn
    // video memory.
    void TakeOver();
    // Draws what changed; unless forced, at most every kFrameNs.
    void Present(bool force);
    // Reads what the sysop typed into the keyboard buffer.
    void PumpKeys();
    // When a lone ESC becomes the Escape key; UINT64_MAX for none pending.
    uint64_t KeyDeadlineNs() const;
    // Whether the door's screen is drawn and the terminal has not yet taken
    // everything written to it: the next frame waits until it can take more.
    bool Behind() const { return mode_ == Mode::kDoor && !dead_ && !pending_.empty(); }
    void Beep();
    // A message line of the door's (a file error): kept, and shown again as
    // a plain line once the terminal is given back, since leaving the
    // alternate screen takes the door's screen away. A shell run forgets
    // the ones before it (its own notice).
    void KeepMessage(const std::string& cp437);
    // Gives the terminal back as it was found. Safe to call again.
    void Restore();
    // Hands the terminal to another program (the sysop's shell): cooked mode,
    // cursor shown, colours reset, alternate screen left and the screen
    // cleared; then back.
    void Suspend();
    void Resume();

    static constexpr uint64_t kFrameNs = 10'000'000ull;  // at most 100 frames a second

private:
    enum class Mode { kPlain, kDoor, kSuspended, kRestored };
    void WriteAll(const std::string& bytes);
    // Forgets what the terminal has not taken yet.
    void DropUnsent();
    // Writes what is queued; waits up to wait_ms for a slow terminal. True
    // when nothing is left.
    bool Flush(int wait_ms);
    static int GiveBackWaitMs();
    void SetBlocking(bool blocking);
    void RetakeAfterStop();
    void SetMode(Mode mode);
    void QuerySize();
    void ArmCrashRestore();

    int fd_ = -1;
    termios found_{};
    Mode mode_ = Mode::kPlain;
    Mode mode_before_suspend_ = Mode::kPlain;
    TerminalRenderer renderer_;
    KeyDecoder decoder_;
    std::vector<PcKey> keys_;
    std::vector<std::string> messages_;
    static constexpr std::size_t kKeptMessages = 8;
    std::string frame_;
    std::string pending_;  // written but not yet taken by the terminal
    static constexpr std::size_t kMaxPendingBytes = 1 << 20;
    // How long the give-back (and the hand-over to the shell) waits for a
    // terminal that is alive but slow: a loaded machine, a slow ssh session.
    static constexpr int kGiveBackWaitMs = 5000;
    static constexpr char kCancel = 0x18;  // CAN
    uint64_t last_frame_ns_ = 0;
    bool dead_ = false;  // the terminal went away (hung up): nothing more is drawn or read
};

// HALVEX_CONSOLE: "auto" (the controlling terminal unless it is the caller's
// line), "none", or a terminal device's path. Null for no console; error
// says why a named console could not be used.
std::unique_ptr<Terminal> OpenConsole(const std::string& setting, std::string& error);

// Whether the terminal device open on fd is the line of one of COM1-COM4 as
// the environment wires them (the same device, or stdin/stdout for a stdio
// line, or the inherited descriptor of an fd: line).
bool IsCallersLine(int fd);

// HALVEX_VIDEOMODE: 3, 7, or auto (7 on a console without colours, else 3).
uint8_t VideoModeFromEnvironment(const Terminal* terminal);

// HALVEX_NUMLOCK: the keyboard shift state's Num Lock bit ("on", "off", or
// "auto": the Linux console's keyboard state when the console is a VT,
// else off). The host reads the setting once, when the machine boots.
enum class NumLockSetting { kAuto, kOn, kOff };
NumLockSetting ParseNumLockSetting(const char* value);
uint8_t NumLockShiftState(NumLockSetting setting, int console_fd);

// Runs the sysop's program (see run_program.cpp); a DOS-style result.
uint16_t RunHostProgram(const std::string& program, const std::string& command_tail, Terminal* terminal);

}  // namespace pc::host
