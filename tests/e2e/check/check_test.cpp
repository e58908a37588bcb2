// halvex-check end to end: the real binary on small galleries made the way
// sysops make them, each with the faults it must name, and the exact lines
// it prints.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/sauce_record.h"
#include "support/scratch_dir.h"
#include "support/text.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using test_support::Result;

class Gallery {
public:
    void Write(const std::string& name, const std::string& bytes) const { dir_.Write(name, bytes); }
    void WriteLines(const std::string& name, const std::vector<std::string>& lines) const {
        Write(name, test_support::JoinLines(lines, "\r\n"));
    }
    const std::string& Dir() const { return dir_.root(); }

private:
    test_support::ScratchDir dir_{"halvex-e2e-check"};
};

Result Check(const std::vector<std::string>& words, const std::map<std::string, std::string>& env = {},
             const std::string& cwd = "") {
    return test_support::RunTool(HALVEX_CHECK_BIN, words, "", env, cwd);
}

// A picture line of colour changes long enough for the classic cut to fall
// inside an escape sequence.
std::string ColouredRow() {
    std::string row;
    for (int i = 0; i < 40; ++i) row += "\x1b[0;1;3" + std::to_string(1 + i % 7) + "m\xdb";
    return row;
}

std::vector<std::string> Lines(const std::string& text) { return test_support::Lines(text); }

TEST(HalvexCheck, TheSampleGalleryIsClean) {
    Result r = Check({std::string(HALVEX_SOURCE_DIR) + "/examples/gallery"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "halvex-check: no problems (4 list files and 8 pictures read, HALVEX_PICTURES=classic)\n");
    EXPECT_EQ(r.err, "");
}

// The faults a gallery of real art has, in the order the door meets them:
// CATEGORY.DAT's lines, then each list with its pictures.
TEST(HalvexCheck, NamesEveryPlaceTheDoorWouldShowWrong) {
    Gallery g;
    g.WriteLines("CATEGORY.DAT", {"ART.LST,Real art,0", "GONE.LST,Gone,0", "LINES.LST,List lines,0",
                                  "EMPTY.LST,Nothing,0", "ART.LST,The same list again,0"});
    g.WriteLines("art.lst", {"ART\\LONG.ANS,Long rows,0", "ART\\BLANK.ANS,Blank rows,0", "ART\\UNIX.ANS,LF only,0",
                             "ART\\TUNE.ANS,A tune,0", "ART\\FINE.ANS,Fine,0", "ART\\GONE.ANS,Missing,0",
                             "ART,A directory,0", "art\\long.ans,Long rows again,0"});
    // Every cut inside a sequence is named, not only the first; a cut in
    // plain text only counts.
    g.Write("art/long.ans", ColouredRow() + "\r\n" + std::string(300, 'x') + "\r\n" + ColouredRow() + "\r\n");
    // Blank rows inside the picture move the rest up; the ones at its end
    // change nothing.
    g.Write("art/blank.ans", "top\r\n\r\n\r\nmiddle\r\n\r\nbottom\r\n\r\n\r\n");
    g.Write("art/unix.ans", "one\ntwo\nthree\n");
    // Music cut at 255 loses its terminator; the rest of the file becomes music.
    g.Write("art/tune.ans", "title\r\n\x1b[M" + std::string(300, 'C') + "\x0e\r\nafter\r\n");
    g.Write("art/fine.ans",
            "@by nobody\r\n\x1b[1;33mfine\r\n\x1b[MCDE\x0e\r\n\x1a"
            "SAUCE00");
    g.WriteLines("lines.lst",
                 {"NOCOMMA", "ONE.ANS,one comma", "ART\\FINE.ANS,Level with a blank,10 ",
                  "ART\\FINE.ANS,Level too high,40000", "ART\\FINE.ANS," + std::string(60, 'd') + ",0", ",No name,0",
                  "ART\\FINE.ANS,Long," + std::string(260, '0'), "", "ART\\FINE.ANS,Fine,$1F"});
    g.WriteLines("empty.lst", {"", ""});
    fs::create_directories(g.Dir() + "/art");
    Result r = Check({g.Dir()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::vector<std::string> expected = {
        "ART\\LONG.ANS:1: 3 lines over 255 characters, the first here: the door cuts each at 255, here inside an "
        "escape sequence, so the door's colour reset shows as text",
        "ART\\LONG.ANS:3: cut at 255 here too inside an escape sequence, so the door's colour reset shows as text",
        "ART\\BLANK.ANS:2: 3 blank lines, the first here: the door does not show them, so the lines after them move up",
        "ART\\UNIX.ANS: no CR at all, only LF: the door reads the whole file as one line, each LF a step down without "
        "a return",
        "ART\\TUNE.ANS:2: 1 line over 255 characters, the first here: the door cuts each at 255",
        "ART\\TUNE.ANS:2: music begun here never ends: the door shows no later line as text",
        "ART.LST:6: ART\\GONE.ANS not found: the door shows \"FILE ERROR!\"",
        "ART.LST:7: ART is a directory: the door shows \"FILE ERROR!\"",
        "CATEGORY.DAT:2: GONE.LST not found: the door shows \"No files to view\"",
        "LINES.LST:1: no comma: the entry has no name and no description, and choosing it acts as Esc",
        "LINES.LST:2: only one comma: the entry shows no description",
        "LINES.LST:3: level '10 ' is not a number: the door reads it as 0, so every caller sees the entry",
        "LINES.LST:4: level 40000 is beyond -32768..32767: the door reads it as 32767",
        "LINES.LST:5: description of 60 characters: the menu shows only its first 50",
        "LINES.LST:6: no name: choosing the entry acts as Esc",
        "LINES.LST:7: line of 278 characters: the door reads only its first 255",
        "LINES.LST:2: ONE.ANS not found: the door shows \"FILE ERROR!\"",
        "CATEGORY.DAT:4: EMPTY.LST lists nothing to choose: the door shows \"No files to view\"",
        "halvex-check: 18 problems in 7 files (3 list files and 5 pictures read, HALVEX_PICTURES=classic)",
    };
    EXPECT_EQ(Lines(r.out), expected) << r.out;
}

// Under the whole rules the cuts and the blank lines are gone; a file without
// a CR and music that never ends are still wrong.
TEST(HalvexCheck, TheWholeRulesLeaveOnlyWhatTheyDoNotMend) {
    Gallery g;
    g.WriteLines("CATEGORY.DAT", {"ART.LST,Real art,0"});
    g.WriteLines("ART.LST",
                 {"LONG.ANS,Long rows,0", "BLANK.ANS,Blank rows,0", "UNIX.ANS,LF only,0", "TUNE.ANS,A tune,0"});
    g.Write("LONG.ANS", ColouredRow() + "\r\n");
    g.Write("BLANK.ANS", "top\r\n\r\nbottom\r\n");
    g.Write("UNIX.ANS", "one\ntwo\n");
    g.Write("TUNE.ANS", "\x1b[MCDE\r\nmore\r\n");
    Result r = Check({g.Dir()}, {{"HALVEX_PICTURES", "whole"}});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                                "UNIX.ANS: no CR at all, only LF: the door reads the whole file as one line, each LF a "
                                "step down without a return",
                                "TUNE.ANS:1: music begun here never ends: the door shows no later line as text",
                                "halvex-check: 2 problems in 2 files (1 list file and 4 pictures read, "
                                "HALVEX_PICTURES=whole)"}));
    // A setting the door does not know is a problem of its own: the door
    // then reads the classic way, and so does the check.
    Result bad = Check({g.Dir()}, {{"HALVEX_PICTURES", "all"}});
    EXPECT_EQ(bad.exit_code, 1);
    std::vector<std::string> lines = Lines(bad.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "HALVEX_PICTURES: 'all' is neither classic nor whole: the door reads pictures the classic way");
    EXPECT_NE(bad.out.find("LONG.ANS:1: 1 line over 255 characters"), std::string::npos) << bad.out;
}

// What callers see that the door's reading does not explain: a list the
// door reads as one line and a comma that moves the level, under both
// rules; under whole, what a picture's SAUCE record asks for and the blank
// lines after its art (a note: the door does not show them).
TEST(HalvexCheck, SaysWhatCallersWillSee) {
    using test_support::Fields;
    using test_support::WithSauce;
    Gallery g;
    g.WriteLines("CATEGORY.DAT", {"ART.LST,Art,0", "UNIX.LST,Saved on Linux,0"});
    g.WriteLines("ART.LST",
                 {"WIDE.ANS,Wide,0", "ICE.ANS,Ice,0", "FONT.ANS,Font,0", "VGA50.ANS,VGA50,0", "TRAIL.ANS,Trailing,0",
                  "GONE.ANS,All gone,0", "SHORT.ANS,Short,0", "ICE.ANS,Sun, sea,10", "BYTES.ANS,Bytes,0"});
    g.Write("UNIX.LST", "SHORT.ANS,Short,0\nWIDE.ANS,Wide,0\n");
    g.Write("WIDE.ANS", WithSauce("wide\r\n", Fields("Wide", "", "", 1, 132)));
    g.Write("ICE.ANS", WithSauce("\x1b[5;44mice\r\n", Fields("Ice", "", "", 1, 80, 0x01, "IBM VGA")));
    g.Write("FONT.ANS", WithSauce("topaz\r\n", Fields("Font", "", "", 1, 80, 0, "Amiga Topaz 1")));
    g.Write("VGA50.ANS", WithSauce("vga\r\n", Fields("", "", "", 1, 80, 0, "IBM VGA50")));
    std::string trail, gone;
    for (int i = 0; i < 10; ++i) trail += "art " + std::to_string(i) + "\r\n";
    for (int i = 0; i < 20; ++i) trail += "\r\n";
    for (int i = 0; i < 3; ++i) gone += "art\r\n";
    for (int i = 0; i < 30; ++i) gone += "\r\n";
    g.Write("TRAIL.ANS", trail);
    g.Write("GONE.ANS", gone);
    g.Write("SHORT.ANS", "a\r\nb\r\n\r\n\r\n");
    // What only a look into the sequences finds; DEL inside music is sent
    // in the music's wrapping, never drawn.
    g.Write("BYTES.ANS",
            "\x1b[1;1Htop\r\n\x1b[30;1Hlow\x1b[40;5H\r\n\x1b[2;132Hright\r\n\x1b[0;38;2;255;0;0mred\x1b[48;2;0;0;"
            "255mblue\r\n"
            "rub\x7f\x7fout\r\n\x1b[MCDE\x7f\x0e\r\n");
    const std::string comma =
        "ART.LST:8: a comma in the description: the menu shows 'Sun' and reads ' sea,10' as the level, so it is 0 "
        "and every caller sees the entry";
    const std::string lf =
        "UNIX.LST: lines end in LF alone: read by the door as one line: save it with CR LF line ends";
    struct Row {
        const char* rules;
        std::vector<std::string> out;
    };
    const Row rows[] = {
        {"classic",
         {comma, lf,
          "halvex-check: 2 problems in 2 files (2 list files and 8 pictures read, HALVEX_PICTURES=classic)"}},
        {"whole",
         {comma,
          "WIDE.ANS: drawn for 132 columns (its SAUCE record): the caller's screen is 80 wide, so every row past "
          "column 80 wraps onto the next",
          "ICE.ANS: note: its SAUCE record asks for iCE colours: shown as bright backgrounds (a terminal that does "
          "not know ESC[?33h blinks them instead)",
          "FONT.ANS: its SAUCE record asks for the font 'Amiga Topaz 1': the caller sees it in the IBM VGA font, and "
          "its glyphs may differ",
          "TRAIL.ANS:11: note: 20 blank lines at the end, the first here: shown, they would scroll 8 rows of the art "
          "off the window; the door does not show them",
          "GONE.ANS:4: note: 30 blank lines at the end, the first here: shown, they would scroll all of the art off "
          "the window; the door does not show them",
          "BYTES.ANS:3: 1 cursor position right of column 80 (up to column 132), the first here: the picture is "
          "wider than the caller's 80 columns, and its terminal stops at column 80",
          "BYTES.ANS:2: 2 cursor positions below the window's last row, 23 (down to row 40), the first here: the "
          "door's screen stays where it was, the caller's terminal goes to its own last row",
          "BYTES.ANS:4: 2 24-bit colour sequences, the first here: not drawn on the door's screen, and only "
          "terminals that know them draw them",
          "BYTES.ANS:5: 2 DEL bytes, the first here: drawn as a backspace, which rubs out the cell before it", lf,
          "halvex-check: 8 problems in 5 files, 3 notes (2 list files and 8 pictures read, HALVEX_PICTURES=whole)"}},
    };
    for (const Row& row : rows) {
        Result r = Check({g.Dir()}, {{"HALVEX_PICTURES", row.rules}});
        EXPECT_EQ(r.exit_code, 1) << row.rules << r.err;
        EXPECT_EQ(Lines(r.out), row.out) << row.rules;
    }
}

// A FIFO or a device named in a list is reported, never opened for a wait;
// the check ends on its own well within the deadline the helper gives it.
TEST(HalvexCheck, AFifoNamedInAListIsReportedNotWaitedOn) {
    Gallery g;
    g.WriteLines("CATEGORY.DAT", {"PIPE.LST,A pipe as a list,0", "ART.LST,Pictures,0"});
    g.WriteLines("ART.LST", {"PIPE.ANS,A pipe as a picture,0", "NULL.ANS,A device,0"});
    ASSERT_EQ(mkfifo((g.Dir() + "/PIPE.LST").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((g.Dir() + "/PIPE.ANS").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", g.Dir() + "/NULL.ANS");
    Result r = Check({g.Dir()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(
        Lines(r.out),
        (std::vector<std::string>{
            "CATEGORY.DAT:1: PIPE.LST cannot be read (not a plain file, or no permission): the door shows "
            "\"No files to view\"",
            "ART.LST:1: PIPE.ANS cannot be read (not a plain file, or no permission): the door shows \"FILE ERROR!\"",
            "ART.LST:2: NULL.ANS cannot be read (not a plain file, or no permission): the door shows \"FILE ERROR!\"",
            "halvex-check: 3 problems in 2 files (1 list file and 0 pictures read, HALVEX_PICTURES=classic)"}));
}

TEST(HalvexCheck, MoreEntriesThanTheMenuHoldsAreNamed) {
    Gallery g;
    g.WriteLines("CATEGORY.DAT", {"BIG.LST,Big,0"});
    std::string big;
    for (int i = 0; i < 65'537; ++i) big += "PIC.ANS,Picture " + std::to_string(i) + ",0\r\n";
    g.Write("BIG.LST", big);
    g.Write("PIC.ANS", "picture\r\n");
    Result r = Check({g.Dir()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{"BIG.LST:65536: more than 65,535 entries: the door lists only the first 65,535",
                                        "halvex-check: 1 problem in 1 file (1 list file and 1 picture read, "
                                        "HALVEX_PICTURES=classic)"}));
}

// The directory is read, never written: every file keeps its bytes and its
// time, and no file is added.
TEST(HalvexCheck, ChangesNoFile) {
    Gallery g;
    g.WriteLines("CATEGORY.DAT", {"A.LST,A,0", "B.LST,B,0"});
    g.WriteLines("A.LST", {"X.ANS,x,0", "GONE.ANS,gone,0"});
    g.Write("X.ANS", "x\r\n\r\ny" + std::string(300, 'z') + "\r\n");
    auto snapshot = [&] {
        std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
        for (const auto& e : fs::recursive_directory_iterator(g.Dir()))
            files[e.path().string()] = {test_support::ReadFile(e.path()), fs::last_write_time(e.path())};
        return files;
    };
    auto before = snapshot();
    Result r = Check({}, {}, g.Dir());  // the current directory by default
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("CATEGORY.DAT:2: B.LST not found"), std::string::npos) << r.out;
    EXPECT_EQ(snapshot(), before);
}

TEST(HalvexCheck, NoCategoryFileIsNoGallery) {
    Gallery g;
    g.Write("ART.LST", "X.ANS,x,0\r\n");
    struct Row {
        std::vector<std::string> words;
        std::string err;
    };
    const Row rows[] = {
        {{g.Dir()}, "halvex-check: no CATEGORY.DAT in " + g.Dir() + "\n"},
        {{g.Dir() + "/nowhere"},
         "halvex-check: cannot read the gallery in " + g.Dir() + "/nowhere: No such file or directory\n"},
        {{"--sideways"}, "halvex-check: unknown option '--sideways' (usage: halvex-check [DIR])\n"},
        {{g.Dir(), g.Dir()}, "halvex-check: more than one directory named (usage: halvex-check [DIR])\n"},
    };
    for (const Row& row : rows) {
        Result r = Check(row.words);
        EXPECT_EQ(r.exit_code, 2) << row.words[0];
        EXPECT_EQ(r.out, "") << row.words[0];
        EXPECT_EQ(r.err, row.err);
    }
    Result help = Check({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("usage: halvex-check [DIR]\n", 0), 0u) << help.out;
}

// What the door meets beyond the files' text, one gallery a row: a lock
// another program holds (lockf, as a sysop's editor or script takes it), a
// name that leaves the gallery, a special file of the system, a FIFO whose
// writer stays silent, a drop file naming COM5, a list of one endless line
// read under a memory limit the old reading of a whole line would pass.
struct ReachRow {
    const char* name;
    // Makes the gallery under root/gallery; may start a holder process.
    void (*make)(const std::string& root, const std::string& gallery);
    const char* report;  // a line of the output holds this; "" for none
    int exit_code;
    const char* shell_prefix = "";  // run under /bin/sh with this first
};

void WriteCrLf(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream(path, std::ios::binary) << test_support::JoinLines(lines, "\r\n");
}

// A process that holds a lockf lock on the file until the test ends.
pid_t holder = -1;
void HoldLockf(const std::string& path) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    holder = fork();
    if (holder == 0) {
        const int fd = open(path.c_str(), O_RDWR);
        if (fd < 0 || lockf(fd, F_LOCK, 0) != 0) _exit(1);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char c = 0;
    close(ready[1]);
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
}

void OnePicture(const std::string& gallery, const std::string& name) {
    WriteCrLf(gallery + "/CATEGORY.DAT", {"ART.LST,Art,0"});
    WriteCrLf(gallery + "/ART.LST", {name + ",A picture,0"});
}

int silent_writer = -1;

const ReachRow kReachRows[] = {
    {"PictureUnderAForeignLock",
     [](const std::string&, const std::string& g) {
         OnePicture(g, "PIC.ANS");
         WriteCrLf(g + "/PIC.ANS", {"picture", ""});
         HoldLockf(g + "/PIC.ANS");
     },
     "PIC.ANS: locked by process ", 1},
    {"ListUnderAForeignLock",
     [](const std::string&, const std::string& g) {
         OnePicture(g, "PIC.ANS");
         WriteCrLf(g + "/PIC.ANS", {"picture", ""});
         HoldLockf(g + "/ART.LST");
     },
     "ART.LST: locked for writing by process ", 1},
    {"AbsolutePath",
     [](const std::string& root, const std::string& g) {
         OnePicture(g, root + "/OUT.ANS");
         WriteCrLf(root + "/OUT.ANS", {"secret", ""});
     },
     "leads outside the gallery by an absolute path, to ", 1},
    {"ClimbOut",
     [](const std::string& root, const std::string& g) {
         OnePicture(g, "..\\OUT.ANS");
         WriteCrLf(root + "/OUT.ANS", {"secret", ""});
     },
     "leads outside the gallery by \"..\", to ", 1},
    {"AnotherDrive",
     [](const std::string& root, const std::string& g) {
         OnePicture(g, "D:\\OUT.ANS");
         WriteCrLf(root + "/OUT.ANS", {"secret", ""});
     },
     "leads outside the gallery on drive D:, to ", 1},
    {"LinkedFolder",
     [](const std::string& root, const std::string& g) {
         OnePicture(g, "LINK\\OUT.ANS");
         WriteCrLf(root + "/OUT.ANS", {"secret", ""});
         fs::create_directory_symlink(root, g + "/LINK");
     },
     "leads outside the gallery through a symbolic link, to ", 1},
    {"KernelFile", [](const std::string&, const std::string& g) { OnePicture(g, "/proc/self/status"); },
     "a file the kernel makes: the door shows callers what the system writes in it", 1},
    {"FifoWithASilentWriter",
     [](const std::string&, const std::string& g) {
         OnePicture(g, "PIPE.ANS");
         ASSERT_EQ(mkfifo((g + "/PIPE.ANS").c_str(), 0600), 0);
         silent_writer = open((g + "/PIPE.ANS").c_str(), O_RDWR | O_CLOEXEC);
     },
     "PIPE.ANS cannot be read (not a plain file, or no permission)", 1},
    {"DropFileOnComFive",
     [](const std::string&, const std::string& g) {
         OnePicture(g, "PIC.ANS");
         WriteCrLf(g + "/PIC.ANS", {"picture", ""});
         WriteCrLf(g + "/DOOR.SYS", {"COM5:", "2400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Jane Caller"});
     },
     "DOOR.SYS:1: names COM5: the door drives COM1-COM4 only, so the caller cannot be reached on it", 1},
    {"EndlessListLineUnderAMemoryLimit",
     [](const std::string&, const std::string& g) {
         WriteCrLf(g + "/CATEGORY.DAT", {"HUGE.LST,Huge,0"});
         const int fd = open((g + "/HUGE.LST").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(ftruncate(fd, off_t{512} << 20), 0);
         close(fd);
     },
     "HUGE.LST:1: line of ", 1, "ulimit -v 262144; "},
};

// The tools are built as this test is: with a sanitizer, a memory limit
// says nothing of the tool's own memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class CheckReach : public testing::TestWithParam<ReachRow> {};

TEST_P(CheckReach, TellsWhatTheDoorWillMeet) {
    const ReachRow& row = GetParam();
    if (*row.shell_prefix && kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory needs more address space";
    const test_support::ScratchDir root("halvex-e2e-check-reach");
    const std::string gallery = root.root() + "/gallery";
    fs::create_directory(gallery);
    row.make(root.root(), gallery);
    if (HasFatalFailure()) return;
    Result r;
    const std::map<std::string, std::string> env = {{"HALVEX_DRIVE_D", root.root()}};
    if (*row.shell_prefix)
        r = test_support::RunTool(
            "/bin/sh", {"-c", std::string(row.shell_prefix) + "exec \"$0\" \"$@\"", HALVEX_CHECK_BIN, gallery}, "",
            env);
    else
        r = Check({gallery}, env);
    if (holder > 0) {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        holder = -1;
    }
    if (silent_writer >= 0) close(silent_writer);
    silent_writer = -1;
    EXPECT_EQ(r.exit_code, row.exit_code) << r.out << r.err;
    EXPECT_NE(r.out.find(row.report), std::string::npos) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Gallery, CheckReach, testing::ValuesIn(kReachRows),
                         [](const auto& r) { return std::string(r.param.name); });

}  // namespace
