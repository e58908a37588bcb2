// The real door where the virtual PC meets the host, on a pseudo-terminal
// that is the sysop's terminal: BEL on the speaker that HALVEX_SOUND names
// (the terminal's bell only without one), a crash while the sysop's shell
// runs, and the give-back reaching a sysop terminal that reads slowly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pty_door.h"
#include "support/scratch_dir.h"
#include "support/by_name.h"

namespace {

using e2e_host::NowMs;
using e2e_host::PtyDoor;
using e2e_host::WaitFor;

constexpr const char* kEnterScreen = "\x1b[?1049h";
constexpr const char* kLeaveScreen = "\x1b[?1049l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr const char* kF9 = "\x1b[20~";
constexpr const char* kAltD =
    "\x1b"
    "d";
constexpr const char* kPrompt = "Press <any key> to return to Selection Menu";

using test_support::ReadFile;

// One category with one picture, under the names the caller picks.
void OnePicture(const PtyDoor& door, const std::string& picture) {
    door.Write("CATEGORY.DAT", "ONE.LST,One category,0\r\n");
    door.Write("one.lst", "ART\\ONE.ANS,One picture,0\r\n");
    door.Write("art/one.ans", picture);
}

bool CallerReceived(PtyDoor& door, const std::string& text, std::size_t from = 0) {
    return WaitFor([&] { return door.caller().Received().find(text, from) != std::string::npos; }, 20000);
}

// The caller picks the category and the picture and waits for its prompt.
bool CallerViewsThePicture(PtyDoor& door) {
    std::size_t from = door.caller().Received().size();
    door.caller().Send("\r");
    if (!CallerReceived(door, "One picture", from)) return false;
    from = door.caller().Received().size();
    door.caller().Send("\r");
    return CallerReceived(door, kPrompt, from);
}

// ---------------------------------------------------------------------------
// BEL in a picture: the caller receives the byte; the local speaker beeps on
// the sound HALVEX_SOUND names, where the sound log and WAV file show it; the
// sysop terminal's own bell rings only when the sound is none.

enum class Sound { kNone, kLog, kWav };

struct BelCase {
    const char* name;
    Sound sound;
};

class BelInAPicture : public testing::TestWithParam<BelCase> {};

TEST_P(BelInAPicture, BeepsOnTheChosenSpeaker) {
    const BelCase& c = GetParam();
    PtyDoor door;
    OnePicture(door, "Ding\x07 dong\r\n");
    const std::string file = door.Dir() + "/sound";
    std::map<std::string, std::string> env;
    if (c.sound == Sound::kLog) env["HALVEX_SOUND"] = "log:" + file;
    if (c.sound == Sound::kWav) env["HALVEX_SOUND"] = "wav:" + file;
    ASSERT_TRUE(door.Start(env));
    ASSERT_TRUE(CallerReceived(door, "One category")) << door.Stderr();
    ASSERT_TRUE(CallerViewsThePicture(door));
    EXPECT_NE(door.caller().Received().find("Ding\x07 dong"), std::string::npos);
    ASSERT_TRUE(door.WaitForOutput(kPrompt));
    door.Type(kF9);
    int status = door.WaitForEnd();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << door.Stderr();

    const std::string& terminal = door.output();
    const std::size_t taken_over = terminal.find(kEnterScreen);
    ASSERT_NE(taken_over, std::string::npos);
    EXPECT_EQ(terminal.find('\a', taken_over) != std::string::npos, c.sound == Sound::kNone)
        << "the terminal's bell rings only without a speaker";
    if (c.sound == Sound::kLog) {
        std::istringstream log(ReadFile(file));
        std::vector<std::pair<uint64_t, uint32_t>> changes;
        uint64_t ms = 0;
        uint32_t hz = 0;
        while (log >> ms >> hz) changes.emplace_back(ms, hz);
        ASSERT_EQ(changes.size(), 2u) << ReadFile(file);
        EXPECT_EQ(changes[0].second, 896u) << "the BIOS beep's pitch";
        EXPECT_EQ(changes[1].second, 0u);
        EXPECT_EQ(changes[1].first - changes[0].first, 125u) << "a short beep";
    }
    if (c.sound == Sound::kWav) {
        const std::string wav = ReadFile(file);
        ASSERT_GT(wav.size(), 44u);
        // One run of sound, as long as the beep.
        std::size_t first = 0, last = 0, runs = 0;
        bool on = false;
        for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
            bool now = (wav[i] | wav[i + 1]) != 0;
            if (now && !on) {
                ++runs;
                if (!first) first = i;
            }
            if (now) last = i;
            on = now;
        }
        EXPECT_EQ(runs, 1u);
        EXPECT_NEAR(static_cast<double>(last - first) / 2 / 44.1, 125.0, 1.0) << "milliseconds of beep";
    }
}

INSTANTIATE_TEST_SUITE_P(Host, BelInAPicture,
                         testing::Values(BelCase{"sound_none_rings_the_terminal", Sound::kNone},
                                         BelCase{"sound_log", Sound::kLog}, BelCase{"sound_wav", Sound::kWav}),
                         test_support::ByName);

// ---------------------------------------------------------------------------
// A crash while the sysop's shell runs: the crash restore hangs up the
// shell's process group and gives the terminal's foreground back to the
// door's group, so the sysop's login shell (or the board) has its terminal
// again, in the settings it had.

// Whether the process has ended (gone, or a zombie nobody has reaped yet).
bool Ended(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat[paren + 2] == 'Z';
}

TEST(CrashDuringTheShell, HangsUpTheShellAndHandsTheTerminalBack) {
    PtyDoor door;
    const std::string script = door.Dir() + "/shell.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                             "sleep 600 &\n"
                             "echo $! > " +
                                 door.Dir() +
                                 "/child.tmp\n"
                                 "echo $$ >> " +
                                 door.Dir() +
                                 "/child.tmp\n"
                                 "mv " +
                                 door.Dir() + "/child.tmp " + door.Dir() +
                                 "/child\n"
                                 "wait\n";
    chmod(script.c_str(), 0755);
    ASSERT_TRUE(door.Start({{"COMSPEC", script}}));
    ASSERT_TRUE(door.WaitForOutput("Main Category Menu")) << door.Stderr();
    door.Type(kAltD);
    const std::string pids_file = door.Dir() + "/child";
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(pids_file).empty(); }, 20000)) << door.output();
    pid_t sleeper = 0, shell = 0;
    std::istringstream(ReadFile(pids_file)) >> sleeper >> shell;
    ASSERT_GT(sleeper, 0);
    ASSERT_GT(shell, 0);
    ASSERT_EQ(tcgetpgrp(door.master()), shell) << "the shell has the terminal";

    kill(door.door_pid(), SIGSEGV);
    int status = door.WaitForEnd();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_TRUE(WaitFor([&] { return Ended(shell) && Ended(sleeper); }, 20000)) << "the shell's group is hung up";
    EXPECT_EQ(tcgetpgrp(door.master()), door.door_pid()) << "the foreground is the door's group again";
    termios after{};
    ASSERT_EQ(tcgetattr(door.master(), &after), 0);
    EXPECT_EQ(after.c_lflag, door.initial().c_lflag);
    EXPECT_EQ(after.c_iflag, door.initial().c_iflag);
    if (!Ended(sleeper)) kill(sleeper, SIGKILL);
    if (!Ended(shell)) kill(shell, SIGKILL);
}

// ---------------------------------------------------------------------------
// A sysop terminal that is alive but slow (a loaded machine, an ssh session
// that reads slowly) when the door hands it back: the screen updates it has
// not taken are dropped and the give-back reaches it, at F9 as before the
// sysop's shell.

// A picture that changes colour at every cell, so each screen of it is a
// long frame for the terminal.
std::string ManyColours() {
    std::string picture;
    for (int row = 0; row < 22; ++row) {
        for (int cell = 0; cell < 40; ++cell) picture += "\x1b[3" + std::to_string((row + cell) % 8) + "m#";
        picture += "\r\n";
    }
    return picture;
}

// Stops reading the terminal and shows the caller the picture until the
// terminal's buffers are full (the terminal reports at most a page of them
// as waiting), then a few times more.
bool StallTheTerminal(PtyDoor& door) {
    if (!door.WaitForOutput("Main Category Menu")) return false;
    door.caller().Send("\r");
    if (!CallerReceived(door, "One picture")) return false;
    constexpr int kPageBytes = 4000;
    for (int shown = 0, more = 4; shown < 50 && more > 0; ++shown) {
        if (door.Unread() >= kPageBytes) --more;
        std::size_t from = door.caller().Received().size();
        door.caller().Send("\r");
        if (!CallerReceived(door, kPrompt, from)) return false;
        from = door.caller().Received().size();
        door.caller().Send(" ");
        if (!CallerReceived(door, "One picture", from)) return false;
    }
    // One more screen, which the terminal has no room for.
    door.caller().Send("\r");
    return door.Unread() >= kPageBytes;
}

// Reads the terminal half a kilobyte a tenth of a second: the frames the
// door still holds for it take it seconds to catch up on.
auto SlowReader(PtyDoor& door) {
    return [&door, next = NowMs()]() mutable {
        if (NowMs() < next) return;
        next = NowMs() + 100;
        door.Read(512);
    };
}

TEST(SlowSysopTerminal, GetsTheGiveBackAtTheEnd) {
    PtyDoor door;
    OnePicture(door, ManyColours());
    ASSERT_TRUE(door.Start());
    ASSERT_TRUE(StallTheTerminal(door)) << "unread " << door.Unread();
    door.Type(kF9);
    int status = door.WaitForEnd(30000, SlowReader(door));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    door.ReadAll();
    const std::string& out = door.output();
    const std::string tail = out.substr(out.rfind(kEnterScreen));
    EXPECT_NE(tail.find(kLeaveScreen), std::string::npos) << "the alternate screen is left";
    EXPECT_NE(tail.find(kShowCursor), std::string::npos) << "the cursor is shown";
    termios after{};
    ASSERT_EQ(tcgetattr(door.master(), &after), 0);
    EXPECT_EQ(after.c_lflag, door.initial().c_lflag);
}

// A board's SIGTERM must end the door within a second even while the
// sysop's terminal takes nothing: the give-back waits only for what is left
// of that second, not for the full wait a slow terminal gets at F9.
// A terminal whose output is suspended (scrolled back, Ctrl-S) for longer
// than a second at F9 still gets the give-back once it takes output again.
TEST(SlowSysopTerminal, GetsTheGiveBackAfterAStall) {
    PtyDoor door;
    OnePicture(door, ManyColours());
    ASSERT_TRUE(door.Start());
    ASSERT_TRUE(door.WaitForOutput("Main Category Menu"));
    const int terminal = open(ptsname(door.master()), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(tcflow(terminal, TCOOFF), 0);
    ASSERT_TRUE(CallerViewsThePicture(door));
    door.Type(kF9);
    EXPECT_EQ(door.WaitForEnd(2000, [] {}), -1) << "the door waits for the terminal";
    tcflow(terminal, TCOON);
    close(terminal);
    int status = door.WaitForEnd();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    door.ReadAll();
    const std::string& out = door.output();
    const std::string tail = out.substr(out.rfind(kEnterScreen));
    EXPECT_NE(tail.find(kLeaveScreen), std::string::npos) << "the alternate screen is left";
    EXPECT_NE(tail.find(kShowCursor), std::string::npos) << "the cursor is shown";
}

TEST(SlowSysopTerminal, DoesNotHoldASignalledEndUp) {
    PtyDoor door;
    OnePicture(door, ManyColours());
    ASSERT_TRUE(door.Start());
    ASSERT_TRUE(door.WaitForOutput("Main Category Menu"));
    // The terminal takes nothing more at all, as a terminal scrolled back
    // or stopped with Ctrl-S does: its output is suspended.
    const int terminal = open(ptsname(door.master()), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(tcflow(terminal, TCOOFF), 0);
    ASSERT_TRUE(CallerViewsThePicture(door));
    const uint64_t signalled_ms = NowMs();
    ASSERT_EQ(kill(door.door_pid(), SIGTERM), 0);
    int status = door.WaitForEnd(30000, [] {});
    const uint64_t ended_ms = NowMs();
    tcflow(terminal, TCOON);
    close(terminal);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(ended_ms - signalled_ms, 3000u) << "the terminal's full give-back wait is five seconds";
}

TEST(SlowSysopTerminal, IsHandedToTheShellOffTheDoorsScreen) {
    PtyDoor door;
    OnePicture(door, ManyColours());
    const std::string script = door.Dir() + "/shell.sh";
    std::ofstream(script) << "#!/bin/sh\necho The shell speaks\n";
    chmod(script.c_str(), 0755);
    ASSERT_TRUE(door.Start({{"COMSPEC", script}}));
    ASSERT_TRUE(StallTheTerminal(door)) << "unread " << door.Unread();
    door.Type(kAltD);
    auto slowly = SlowReader(door);
    ASSERT_TRUE(WaitFor(
        [&] {
            slowly();
            return door.output().find("The shell speaks") != std::string::npos;
        },
        30000));
    ASSERT_TRUE(door.WaitForOutput(kEnterScreen + std::string(), 20000));
    const std::string& out = door.output();
    const std::size_t spoke = out.find("The shell speaks");
    const std::size_t left = out.rfind(kLeaveScreen, spoke);
    ASSERT_NE(left, std::string::npos);
    EXPECT_GT(left, out.rfind(kEnterScreen, spoke)) << "the shell writes on the sysop's own screen";
    EXPECT_NE(out.substr(left, spoke - left).find("Type EXIT to return to the door....."), std::string::npos);
    door.ReadAll();
    door.Type(kF9);
    int status = door.WaitForEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
