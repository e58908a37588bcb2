// The display of one ANSI file: which lines are shown, which are music, what
// the music plays, and the error screen for a missing file.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "support/sauce_bytes.h"
#include "platform/test/test_speaker.h"
#include "viewer/display.h"
#include "viewer/music.h"
#include "viewer/viewer.h"
#include "e2e/viewer/expected_bytes.h"
#include "viewer_fixture.h"

namespace {

using namespace viewer_test;
using expect::Line;
using expect::MusicSend;

// A tone: the frequency the speaker sounds and for how long (the last change
// of a run, which never ends, has length 0).
struct Tone {
    uint32_t hz;
    uint64_t ms;
    bool operator==(const Tone&) const = default;
};

std::vector<Tone> Tones() {
    std::vector<pc::test::SpeakerChange> changes = pc::test::SpeakerChanges();
    std::vector<Tone> tones;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        uint64_t ms = i + 1 < changes.size() ? changes[i + 1].ms - changes[i].ms : 0;
        tones.push_back({changes[i].frequency, ms});
    }
    return tones;
}

uint32_t Hz(uint32_t requested) { return pc::test::SpeakerHzFor(requested); }

std::ostream& operator<<(std::ostream& os, const Tone& t) { return os << t.hz << "Hz/" << t.ms << "ms"; }

void ResetMusic() { Music = MusicSettings{}; }

// The rows of the window that show something, in order, trimmed. A cell
// drawn in the same colour on itself (the music, black on black) shows
// nothing.
std::vector<std::string> VisibleRows() {
    std::vector<std::string> rows;
    for (int y = 1; y <= 23; ++y) {
        std::string row = pc::test::ScreenRow(y);
        for (int x = 1; x <= 80; ++x) {
            uint8_t a = pc::test::ScreenAttr(x, y);
            if ((a & 0x0F) == ((a >> 4) & 0x07)) row[static_cast<std::size_t>(x - 1)] = ' ';
        }
        row = TrimRight(row);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

struct QuirkCase {
    const char* what;
    std::string file;  // the file's bytes
    // The rows that show something afterwards. The local screen draws music
    // as text in black on black from column 1 of row 23, with the 0Eh, so a
    // line after music starts behind it.
    std::vector<std::string> rows;
    std::vector<Tone> tones;  // with Num Lock on
    std::string sent;         // to the caller, starting in colour 7 on 0
};

// C in octave 3 at the start settings: 438 ms of 523 Hz, then silence.
const std::vector<Tone> kNoteC = {{Hz(523), 438}, {0, 0}};

TEST(ViewAnsiFile, ShowsTextLinesAndPlaysMusicLines) {
    const std::string x300(300, 'x');
    // clang-format off
    const QuirkCase cases[] = {
        {"an empty file", "", {}, {}, ""},
        {"blank lines only", "\r\n\r\n\r\n", {}, {}, ""},
        {"blank lines inside move later lines up", "one\r\n\r\n\r\ntwo\r\nthree", {"one", "two", "three"}, {},
         Line("one", 7, 0) + Line("two", 7, 0) + Line("three", 7, 0)},
        {"lines starting with @ are never shown", "@hidden\r\n@\x1b[MC\x0e\r\nshown\r\n", {"shown"}, {},
         Line("shown", 7, 0)},
        {"text around music is dropped", "before\x1b[MC\x0e" "after\r\nnext\r\n", {"  next"}, kNoteC,
         MusicSend("C") + Line("next", 7, 0)},
        {"a sequence over three lines", "\x1b[MT120C\r\nL4\r\nP4\x0e tail\r\nafter\r\n", {"   after"}, kNoteC,
         MusicSend("T120C") + MusicSend("L4") + MusicSend("P4") + Line("after", 7, 0)},
        // Text lines become music: "no text" plays N (entry 1), O (octave
        // 0), T and E of octave 0; the last line's C is in octave 0 too.
        {"an unterminated sequence turns the rest into music", "\x1b[MC\r\n\r\nno text\r\nC\r\n", {},
         {{Hz(523), 438}, {0, 62}, {Hz(65), 438}, {0, 62}, {Hz(82), 438}, {0, 62}, {Hz(65), 438}, {0, 0}},
         MusicSend("C") + MusicSend("") + MusicSend("no text") + MusicSend("C")},
        {"music starting with B plays a note B", "\x1b[MB\x0e\r\n", {}, {{Hz(988), 438}, {0, 0}}, MusicSend("B")},
        {"an introducer on a later music line starts the music text", "\x1b[MC\r\nxx\x1b[MD\x0e\r\n", {},
         {{Hz(523), 438}, {0, 62}, {Hz(587), 438}, {0, 0}}, MusicSend("C") + MusicSend("D")},
        // The wrapping and the music together are longer than 255: nothing
        // of the terminator or the reset may be cut off.
        {"a long music text keeps its wrapping whole", "\x1b[M" + std::string(240, 'x') + "\x0e\r\n", {}, {},
         MusicSend(std::string(240, 'x'))},
        {"a 0Eh without an introducer is text", "ab\x0e" "cd\r\n", {"ab\x0e" "cd"}, {}, Line("ab\x0e" "cd", 7, 0)},
        {"a colour set by a line carries into the next", "\x1b[1;33mYellow\r\nstill\r\n", {"Yellow", "still"}, {},
         "\x1b[1;33mYellow" + expect::Sgr(7, 0) + "\r\n" + expect::Sgr(14, 0) + Line("still", 14, 0)},
        {"Ctrl-Z ends the file", "shown\r\n\x1a" "lost\r\n", {"shown"}, {}, Line("shown", 7, 0)},
        {"a line of 300 characters is cut to 255", x300 + "\r\nend",
         {std::string(80, 'x'), std::string(80, 'x'), std::string(80, 'x'), std::string(15, 'x'), "end"}, {},
         Line(x300.substr(0, 255), 7, 0) + Line("end", 7, 0)},
        {"LF alone stays in the line", "a\nb\r\n", {"a", " b"}, {}, Line("a\nb", 7, 0)},
    };
    // clang-format on
    for (const QuirkCase& c : cases) {
        Scratch dir;
        dir.Write("PIC.ANS", c.file);
        BootViewer({.shift_state = pc::kShiftNumLock, .remote = true});
        ResetMusic();
        std::string sent;
        pc::test::Run([&] {
            OpenCallerLine();
            AnsiLines store;
            ReadAnsiFile("PIC.ANS", store);
            DoorClrScr();
            CallerReceived();
            SendAnsiLines(store);
            sent = CallerReceived();
        });
        EXPECT_EQ(sent, c.sent) << c.what;
        EXPECT_EQ(VisibleRows(), c.rows) << c.what;
        if (!c.rows.empty() && c.tones.empty()) {
            EXPECT_EQ(Row(1), c.rows[0]) << c.what;
        }
        EXPECT_EQ(Tones(), c.tones) << c.what;
    }
}

// A BEL sounds at once and the drawing goes on; a tune due while it sounds
// starts when the beep has ended, so no note is masked. A BEL after the tune
// beeps after it.
TEST(ViewAnsiFile, ATuneWaitsForTheBeepsBeforeItAndBeepsAfterItFollowIt) {
    const uint32_t beep = 896;  // the BIOS beep's pitch
    struct Case {
        const char* what;
        std::string file;
        std::vector<Tone> tones;
    };
    const Case cases[] = {
        {"two BELs, then music",
         "\a\a\r\n\x1b[MC\x0e\r\n",
         {{beep, 125}, {0, 50}, {beep, 125}, {0, 0}, {Hz(523), 438}, {0, 0}}},
        {"one BEL, then a tune of two notes",
         "\a\r\n\x1b[MCD\x0e\r\n",
         {{beep, 125}, {0, 0}, {Hz(523), 438}, {0, 62}, {Hz(587), 438}, {0, 0}}},
        {"a BEL after the music", "\x1b[MC\x0e\r\n\a\r\n", {{Hz(523), 438}, {0, 62}, {beep, 125}, {0, 0}}},
    };
    for (const Case& c : cases) {
        Scratch dir;
        dir.Write("PIC.ANS", c.file);
        BootViewer({.shift_state = pc::kShiftNumLock, .remote = true});
        ResetMusic();
        pc::test::Run([&] {
            OpenCallerLine();
            AnsiLines store;
            ReadAnsiFile("PIC.ANS", store);
            SendAnsiLines(store);
            pc::Delay(1000);  // the last beep's end
        });
        EXPECT_EQ(Tones(), c.tones) << c.what;
    }
}

TEST(ViewAnsiFile, MusicIsSilentWithNumLockOff) {
    Scratch dir;
    dir.Write("PIC.ANS", "\x1b[MCDE\x0e\r\nshown\r\n");
    BootViewer({.shift_state = 0});
    ResetMusic();
    pc::test::PushKeys(" ");
    pc::test::Run([] { ViewAnsiFile("PIC.ANS"); });
    EXPECT_EQ(Tones(), std::vector<Tone>{});
}

TEST(ViewAnsiFile, MusicSettingsCarryOverToTheNextFile) {
    Scratch dir;
    dir.Write("SLOW.ANS", "\x1b[MT60\x0e\r\n");
    dir.Write("NOTE.ANS", "\x1b[MC\x0e\r\n");
    BootViewer({.shift_state = pc::kShiftNumLock});
    ResetMusic();
    pc::test::PushKeys("  ");
    pc::test::Run([] {
        ViewAnsiFile("SLOW.ANS");
        ViewAnsiFile("NOTE.ANS");
    });
    EXPECT_EQ(Tones(), (std::vector<Tone>{{Hz(523), 875}, {0, 0}}));  // T60 from the first file
}

TEST(ViewAnsiFile, EndsWithThePromptAndAClearedScreen) {
    Scratch dir;
    dir.Write("PIC.ANS", "picture\r\n");
    BootViewer();
    pc::test::PushKeys("q");
    pc::test::Run([] {
        ViewAnsiFile("PIC.ANS");
        EXPECT_FALSE(pc::KbdKeyPressed());
    });
    EXPECT_EQ(Viewer.LastKey, 'q');
    EXPECT_EQ(Window(), std::string(23, '\n'));
    EXPECT_EQ(CurrentAttr, 0x00);
}

// An iCE picture stays in bright backgrounds while the caller looks at it;
// once the prompt's key has come, ESC[?33l puts both screens back to blink
// before the clear. A picture that switched iCE off itself needs no more.
TEST(ViewAnsiFile, IceColoursLastUntilThePromptsKey) {
    struct Case {
        const char* what;
        std::string file;
        bool ends_ice;
    };
    const Case cases[] = {
        {"SAUCE iCE flag", "\x1b[5;44mX\r\n" + test_support::SauceAfterText(1), true},
        {"its own ESC[?33h", "\x1b[?33hX\r\n", true},
        {"its own ESC[?33h and ESC[?33l", "\x1b[?33hX\x1b[?33l\r\n", false},
    };
    for (const Case& c : cases) {
        Scratch dir;
        dir.Write("PIC.ANS", c.file);
        BootViewer({.remote = true, .env = {{"HALVEX_PICTURES", "whole"}}});
        pc::test::PushKeys(" ");
        std::string sent;
        pc::test::Run([&] {
            ReadPictureSetting();
            OpenCallerLine();
            ViewAnsiFile("PIC.ANS");
            sent = CallerReceived();
        });
        const std::size_t prompt = sent.find("Press <any key>");
        ASSERT_NE(prompt, std::string::npos) << c.what;
        const std::size_t off = sent.find("\x1b[?33l", prompt);
        EXPECT_EQ(off != std::string::npos, c.ends_ice) << c.what;
        if (off != std::string::npos) {
            EXPECT_GT(sent.find("\x1b[2J", prompt), off) << c.what;
        }
        EXPECT_TRUE(pc::BiosBlinkEnabled()) << c.what;
    }
}

// The closing prompt takes any key: the caller's PgDn or End too, in any of
// their forms; the next byte the caller sent is left for the next wait.
TEST(ViewAnsiFile, TheCallersPageKeysAnswerThePrompt) {
    for (const char* key : {"\x1b[6~", "\x1b[5~", "\x1bOF", "\x1b[1~"}) {
        Scratch dir;
        dir.Write("PIC.ANS", "picture\r\n");
        BootViewer(Caller{.remote = true});
        OpenCallerLine();
        pc::test::CallerSends(1, std::string(key) + "z");
        uint8_t next = 0;
        pc::test::Run([&] {
            ViewAnsiFile("PIC.ANS");
            next = DoorReadKey();
        });
        EXPECT_EQ(next, 'z') << testing::PrintToString(std::string(key));
        EXPECT_EQ(Window(), std::string(23, '\n'));
    }
}

TEST(ViewAnsiFile, AMissingFileGivesTheErrorScreen) {
    struct Case {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        {"missing", "NOPE.ANS"},
        {"a directory", "ART"},
        {"empty name", ""},
        {"outside every directory", "..\\..\\..\\..\\NOPE.ANS"},
    };
    for (const Case& c : cases) {
        Scratch dir;
        dir.Mkdir("art");
        BootViewer({.bbs_name = "Halvex Test BBS"});
        // The first key comes after the screen is drawn; the screen is read
        // while the door waits for it.
        pc::test::PushKeyAt(5000, 'k');
        std::string shown;
        int code = pc::test::Run([&] { ViewAnsiFile(String255(c.name)); });
        EXPECT_EQ(code, 0) << c.what;
        EXPECT_EQ(Viewer.LastKey, 'k') << c.what;
        EXPECT_EQ(Window(), std::string(23, '\n')) << c.what;  // cleared after the key
    }
}

// A picture too large for memory is read up to the cap (lines or bytes of
// text, whichever comes first); what was read is kept in file order.
TEST(ViewAnsiFile, AFileBeyondTheCapIsReadUpToIt) {
    Scratch dir;
    std::string many;
    many.reserve((kMaxAnsiLines + 10) * 3);
    for (std::size_t i = 0; i < kMaxAnsiLines + 10; ++i) many += i == 0 ? "a\r\n" : "b\r\n";
    dir.Write("MANY.ANS", many);
    BootViewer();
    AnsiLines store;
    pc::test::Run([&] { ReadAnsiFile("MANY.ANS", store); });
    EXPECT_EQ(store.Count(), kMaxAnsiLines);
    EXPECT_EQ(store.Line(0), "a");
    EXPECT_EQ(store.Line(kMaxAnsiLines - 1), "b");

    AnsiLines wide;
    const String255 full(std::string(255, 'w'));
    std::size_t appended = 0;
    while (AppendAnsiLine(wide, full.view())) ++appended;
    EXPECT_LE(wide.text.size(), kMaxAnsiTextBytes);
    EXPECT_GE(wide.text.size() + 255, kMaxAnsiTextBytes);
    EXPECT_EQ(appended, wide.Count());
}

// Files that would hold the door at "Reading ANSI file...": a huge file
// with no CR in it is read no further than the cap (the rest of its line is
// what the classic rules skip), and a FIFO with no writer or one whose
// writer stays silent is never read at all; each view ends at the prompt.
TEST(ViewAnsiFile, NoFileHoldsTheReading) {
    struct Case {
        const char* what;
        PictureLines rules;
        bool fifo;
        bool writer;
    };
    const Case cases[] = {
        {"sparse, classic", PictureLines::Classic, false, false},
        {"sparse, whole", PictureLines::Whole, false, false},
        {"fifo without a writer", PictureLines::Classic, true, false},
        {"fifo with a silent writer", PictureLines::Whole, true, true},
    };
    constexpr off_t kSparseBytes = off_t{8} << 30;
    for (const Case& c : cases) {
        Scratch dir;
        int writer = -1;
        if (c.fifo) {
            ASSERT_EQ(mkfifo("PIC.ANS", 0600), 0);
            if (c.writer) writer = open("PIC.ANS", O_RDWR | O_CLOEXEC);
        } else {
            const int fd = open("PIC.ANS", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, kSparseBytes), 0) << c.what;
            close(fd);
        }
        BootViewer();
        PictureRules = c.rules;
        AnsiLines store;
        if (!c.fifo) {
            pc::test::Run([&] { ReadAnsiFile("PIC.ANS", store); });
            EXPECT_EQ(store.Count(), 1u) << c.what;
            EXPECT_LE(store.text.size(), kMaxAnsiTextBytes) << c.what;
        }
        pc::test::PushKeyAt(5000, 'k');
        EXPECT_EQ(pc::test::Run([&] { ViewAnsiFile("PIC.ANS"); }), 0) << c.what;
        EXPECT_EQ(Viewer.LastKey, 'k') << c.what;
        PictureRules = PictureLines::Classic;
        if (writer >= 0) close(writer);
    }
}

// F9 at the console ends the door at once inside the key wait, which leaves
// the screen as it was while the door waited.
constexpr uint8_t kF9 = 0x43;

TEST(ViewAnsiFile, ErrorScreenNamesTheFileAndTheBoard) {
    Scratch dir;
    BootViewer({.bbs_name = "Halvex Test BBS"});
    pc::test::PushKeyAt(1000, 0, kF9);
    int code = pc::test::Run([] { ViewAnsiFile("ART\\MISSING.ANS"); });
    EXPECT_EQ(code, 0);
    struct Line {
        int row;
        std::string text;
        uint8_t attr;
    };
    const Line lines[] = {
        {5, "FILE ERROR!", 0x0C},
        {7, "Please inform the SysOp of Halvex Test BBS", 0x02},
        {8, "that the file", 0x02},
        {9, "ART\\MISSING.ANS", 0x0F},
        {10, "is somehow misnamed or has been erased.", 0x02},
        {18, "Press <any key> to return to Selection Menu", 0x09},
    };
    for (const Line& l : lines) {
        int column = 41 - static_cast<int>(l.text.size()) / 2;
        EXPECT_EQ(Row(l.row), Spaces(column - 1) + l.text) << l.row;
        EXPECT_EQ(pc::test::ScreenAttr(column, l.row), l.attr) << l.row;
    }
    for (int y : {1, 2, 3, 4, 6, 11, 17, 19, 22, 23}) EXPECT_EQ(Row(y), "") << y;
    EXPECT_EQ(pc::ConWhereX(), 1);  // the cursor is parked on row 23
    EXPECT_EQ(pc::ConWhereY(), 23);
}

TEST(ViewAnsiFile, PictureStaysUpWithThePromptOnRowTwentyThree) {
    Scratch dir;
    dir.Write("PIC.ANS", "\x1b[1;33mYellow\r\nplain\r\n");
    BootViewer();
    pc::test::PushKeyAt(1000, 0, kF9);
    pc::test::Run([] { ViewAnsiFile("pic.ans"); });
    EXPECT_EQ(Row(1), "Yellow");
    EXPECT_EQ(pc::test::ScreenAttr(1, 1), 0x0E);
    EXPECT_EQ(Row(2), "plain");
    // DoorWriteLn puts the colour in force after the line back, so the file's
    // own colour goes on into the next line.
    EXPECT_EQ(pc::test::ScreenAttr(1, 2), 0x0E);
    std::string prompt = "Press <any key> to return to Selection Menu";
    EXPECT_EQ(Row(23), Spaces(19) + prompt);  // column 41 - 43 div 2
    EXPECT_EQ(pc::test::ScreenAttr(20, 23), 0x3F);
}

// Another process holds a lock over the file: the door retries for a minute
// (of the virtual clock), then ends with one line on its own screen.
TEST(ViewAnsiFile, AFileLockedByAnotherProcessEndsTheDoorWithReadError) {
    Scratch dir;
    dir.Write("LOCKED.ANS", "secret\r\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        int fd = open("LOCKED.ANS", O_RDWR);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 999'999'999;  // the region a door locks; the rest stays free
        fcntl(fd, F_SETLK, &lock);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    BootViewer();
    int code = pc::test::Run([] { ViewAnsiFile("LOCKED.ANS"); });
    uint64_t ended_ms = pc::PcMillis();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Row(1), "Reading ANSI file...") << Window();
    EXPECT_EQ(Row(2), "Read Error: LOCKED.ANS");
    EXPECT_GE(ended_ms, 59'000u);
    EXPECT_EQ(Window().find("secret"), std::string::npos);
}

// A picture whose read fails (the host reports an I/O error) is a read
// error for the sysop, never an empty or shortened picture for the caller.
TEST(ViewAnsiFile, AReadErrorEndsTheDoorWithReadErrorNotACutPicture) {
    Scratch dir;
    for (const char* share : {"on", "off"}) {
        // Reading /proc/self/mem at offset 0 fails with EIO.
        BootViewer(Caller{.env = {{"HALVEX_DRIVE_P", "/proc/self"}, {"HALVEX_SHARE", share}}});
        int code = pc::test::Run([] { ViewAnsiFile("P:\\MEM"); });
        EXPECT_EQ(code, 0) << share;
        EXPECT_EQ(Row(1), "Reading ANSI file...") << share << "\n" << Window();
        EXPECT_EQ(Row(2), "Read Error: P:\\MEM") << share;
        EXPECT_EQ(Window().find("Press <any key>"), std::string::npos) << share;
    }
}

}  // namespace
