// The door-like programs that the pseudo-terminal tests run as children,
// through the real host entry (pc::host::Run): `halvex-terminal-child MODE`,
// the mode naming what the program does once the machine runs.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/host/host.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

std::string mode;

// Appends a line to $HALVEX_TEST_LOG (what the parent checks afterwards).
void Log(const std::string& line) {
    const char* path = getenv("HALVEX_TEST_LOG");
    if (!path) return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) < 0) {
    }
    close(fd);
}

void ExitProc() { Log("exit-proc"); }

void Show(int x, int y, const std::string& text, uint8_t attr = 0x07) {
    pc::ConGotoXY(x, y);
    uint8_t saved = pc::TextAttr;
    pc::TextAttr = attr;
    pc::ConWriteText(text.c_str());
    pc::TextAttr = saved;
}

void TakeOverShowingReady() {
    pc::AddExitProc(ExitProc);
    pc::ConWriteText("plain line \x01\r\n");  // before the take-over: into the scrollback
    pc::ConTakeOver();
    pc::TextAttr = 0x07;
    pc::ConClrScr();
    Show(1, 1, "READY", 0x1E);
    pc::Delay(1);  // a wait: the screen is drawn
}

void Thrower() { throw std::runtime_error("out of a noexcept"); }
void (*volatile thrower)() = Thrower;
void ThrowFromNoexcept() noexcept { thrower(); }  // std::terminate

void Crash() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// The sample screen for the tmux check: glyphs, colours and the keys typed.
void Sample() {
    pc::ConTakeOver();
    pc::TextAttr = 0x07;
    pc::ConClrScr();
    Show(1, 1, "\xC9\xCD\xCD\xCD\xCD\xBB Sample \x01\x02\x03\x04\x05\x06 \xB0\xB1\xB2\xDB \xE0\xE1\xE2 \x1B[31m", 0x1F);
    Show(1, 2, "\xBA red \xBA", 0x4E);
    Show(1, 3, "\xC8\xCD\xCD\xCD\xCD\xBC", 0x0C);
    Show(1, 25, "status row 25 col 1", 0x70);
    Show(61, 24, "right edge ends here", 0x70);  // row 25 column 80 would scroll the screen
    int count = 0;
    for (;;) {
        uint8_t c = pc::KbdReadKey();
        uint8_t scan = 0;
        if (c == 0) scan = pc::KbdReadKey();
        if (c == 'q') pc::Halt(0);
        char text[32];
        snprintf(text, sizeof text, "KEY%d %02X %02X  ", ++count, c, scan);
        Show(1, 10, text);
    }
}

void Program() {
    if (mode == "sample") Sample();
    if (mode == "numlock") pc::Halt(pc::KbdShiftState());
    TakeOverShowingReady();
    if (mode == "idle") {
        for (;;) pc::Idle();
    } else if (mode == "busy") {
        // No touch point at all: only the watchdog can end this.
        volatile uint64_t spin = 0;
        for (;;) spin = spin + 1;
    } else if (mode == "key") {
        uint8_t c = pc::KbdReadKey();
        pc::Halt(c != 0 ? c : pc::KbdReadKey());
    } else if (mode == "flood") {
        // Two PC seconds of screens that change everywhere, then the end.
        for (uint32_t frame = 0; pc::PcMillis() < 2000; ++frame) {
            uint8_t* video = pc::VideoMemory(pc::kColorVideoSegment);
            for (std::size_t i = 0; i < pc::kScreenBytes; i += 2) {
                video[i] = static_cast<uint8_t>(0xB0 + (frame + i) % 4);
                video[i + 1] = static_cast<uint8_t>((frame * 7 + i) % 128);
            }
            pc::Delay(5);
        }
        Log("flooded");
        pc::Halt(0);
    } else if (mode == "behind") {
        // A second of screens that change everywhere while the terminal
        // reads nothing, then a last one, and a wait for a key.
        for (uint32_t frame = 0; pc::PcMillis() < 1000; ++frame) {
            uint8_t* video = pc::VideoMemory(pc::kColorVideoSegment);
            for (std::size_t i = 0; i < pc::kScreenBytes; i += 2)
                video[i] = static_cast<uint8_t>(0xB0 + (frame + i) % 4);
            pc::Delay(5);
        }
        pc::ConClrScr();
        Show(1, 1, "SETTLED");
        Log("waiting");
        pc::Halt(pc::KbdReadKey());
    } else if (mode == "message") {
        // A file error as the viewer writes it, then the end.
        pc::ConGotoXY(1, 3);
        pc::SysopMessage("Read Error: ART\\GREEN.ANS \x01");
        pc::Halt(0);
    } else if (mode == "segv") {
        pc::KbdReadKey();
        Crash();
    } else if (mode == "throw") {
        pc::KbdReadKey();
        throw std::runtime_error("escaped");
    } else if (mode == "terminate") {
        pc::KbdReadKey();
        ThrowFromNoexcept();
    } else if (mode == "shell") {
        pc::KbdReadKey();
        pc::ConClrScr();
        pc::ConWriteText("Type EXIT to return to the door.....\r\n");
        Log("cwd " + pc::detail::HostCurrentDirectory());
        uint16_t result = pc::DosExec(pc::DosGetEnv("COMSPEC"), "");
        Log("result " + std::to_string(result));
        Show(1, 5, "BACK");
        pc::KbdReadKey();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODE\n", argv[0]);
        return 2;
    }
    mode = argv[1];
    if (mode == "shell") {
        // A descriptor like an inherited fd: line, left open across exec on
        // purpose: the shell must not get it.
        int line = open("/dev/null", O_RDWR);
        if (line >= 0 && line != 9) {
            dup2(line, 9);
            close(line);
        }
    }
    static char name[] = "halvex-child";
    static char* door_argv[] = {name, nullptr};
    pc::host::Run(1, door_argv, Program);
}
