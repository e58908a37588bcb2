// halvex-viewer end to end: the real binary serving a caller over a handed-over
// loopback socket, driven by the caller's keys, with the exact bytes of every
// screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "door_process.h"
#include "expected_bytes.h"
#include "support/by_name.h"

namespace {

using namespace expect;
using e2e::Board;
using e2e::Door;

const std::string kBbs = "Halvex Test BBS";
const std::string kEsc = "\x1b";

// Reads exactly the expected bytes (or what came before the deadline).
#define EXPECT_SCREEN(door, expected) EXPECT_EQ((door).Take((expected).size()), (expected))

void SmallGallery(const Board& b) {
    b.WriteLines("CATEGORY.DAT", {"PICS.LST,Pictures,0", "EMPTY.LST,Nothing here,0"});
    b.WriteLines("pics.lst", {"ART\\GREEN.ANS,Green text,0", "ART\\TUNE.ANS,A tune,0", "ART\\GONE.ANS,Gone,0"});
    b.Write("art/green.ans", "\x1b[0;32mGreen\r\n\r\n@comment\r\nplain\r\n");
    b.Write("art/tune.ans", "Title\r\n\x1b[MT120L8CDE\r\nFGA\x0e\r\nafter\r\n");
}

TEST(ViewerEndToEnd, PromptMenusPictureAndBack) {
    Board board;
    SmallGallery(board);
    board.WriteDoorSys(10, /*ansi=*/false);
    Door door(board);
    ASSERT_TRUE(door.Started());

    // A caller without ANSI is asked first; Enter answers yes.
    std::string prompt = std::string("\x0c") + "\r\n\r\n\r\n\r\n\r\n\r\n" + std::string(24, ' ') +
                         "This door requires ANSI graphics, Jane.\r\n" + std::string(24, ' ') +
                         "In order to enter this door it will be\r\n" + std::string(24, ' ') +
                         "necessary for ANSI to be activated.\r\n" + "\r\n" + std::string(12, ' ') + "Press: \r\n" +
                         std::string(16, ' ') + "Y   or <ENTER>  turn on ANSI and continue into the door.\r\n" +
                         std::string(16, ' ') + "N   or  <ESC>   leave ANSI inactive and return\r\n" +
                         std::string(32, ' ') + "to " + kBbs + ".\r\n" + "\r\n" + std::string(14, ' ') +
                         "Activate ANSI? (Y/n) ";
    EXPECT_SCREEN(door, prompt);
    door.Send("x");  // ignored, nothing echoed
    door.Send("\r");
    EXPECT_SCREEN(door, Line("Y", 7, 0) + kClear + Category({"Pictures", "Nothing here"}));

    door.Send("\r");
    const std::vector<std::string> files = {"Green text", "A tune", "Gone"};
    EXPECT_SCREEN(door, Files(files));

    door.Send("\r");
    EXPECT_SCREEN(door, Display("\x1b[0;32mGreen" + Sgr(7, 0) + "\r\n" + Sgr(2, 0) + Line("plain", 2, 0)));
    door.Send(" ");
    EXPECT_SCREEN(door, AfterDisplayKey() + Files(files));

    // The tune: the music goes out wrapped, one send per line of the sequence;
    // the text after the terminator on its line is dropped.
    door.Send("2\r");
    EXPECT_SCREEN(door, NoArrows(10) + Arrows(11));
    EXPECT_SCREEN(door,
                  Display(Line("Title", 15, 0) + MusicSend("T120L8CDE") + MusicSend("FGA") + Line("after", 7, 0)));
    door.Send("k");
    EXPECT_SCREEN(door, AfterDisplayKey() + Files(files));

    // Esc goes back to the categories, read afresh; Esc there ends the door.
    door.Send(kEsc);
    EXPECT_SCREEN(door, kClear + Category({"Pictures", "Nothing here"}));
    door.Send(kEsc);
    EXPECT_EQ(door.TakeRest(), End());
    EXPECT_EQ(door.Wait(), 0);
}

TEST(ViewerEndToEnd, NoToThePromptEndsTheDoor) {
    Board board;
    SmallGallery(board);
    board.WriteDoorSys(10, /*ansi=*/false);
    Door door(board);
    ASSERT_TRUE(door.Started());
    door.TakeThrough("Activate ANSI? (Y/n) ");
    door.Send("n");
    // One clear (a form feed without ANSI), then the end: the colour steps
    // send nothing and the second clear is a form feed too.
    EXPECT_EQ(door.TakeRest(), "N\r\n\x0c\x0c");
    EXPECT_EQ(door.Wait(), 0);
}

TEST(ViewerEndToEnd, MissingFileEmptyCategoryAndDirectory) {
    Board board;
    SmallGallery(board);
    board.WriteLines("pics.lst", {"ART\\GONE.ANS,Gone,0", "ART,A directory,0"});
    std::filesystem::create_directories(board.Gallery() + "/art");
    board.WriteDoorSys(10, /*ansi=*/true);
    Door door(board);
    ASSERT_TRUE(door.Started());
    door.TakeThrough(Arrows(10));
    door.Send("\r");
    const std::vector<std::string> files = {"Gone", "A directory"};
    EXPECT_SCREEN(door, Files(files));
    door.Send("\r");
    EXPECT_SCREEN(door, FileError(kBbs, "ART\\GONE.ANS"));
    door.Send(" ");
    EXPECT_SCREEN(door, Sgr(0, 0) + kClear + Files(files));
    door.Send("2\r");
    door.TakeThrough(Arrows(11));
    EXPECT_SCREEN(door, FileError(kBbs, "ART"));
    door.Send(" ");
    door.TakeThrough(Arrows(10));
    door.Send(kEsc);
    door.TakeThrough(Arrows(10));
    // A category whose list file does not exist: the no-files screen, and a
    // key returns to the categories.
    door.Send("2\r");
    door.TakeThrough(Arrows(11));
    EXPECT_SCREEN(door, Header() + Frame("ANSI File Selection Menu") + NoFilesToView(kBbs));
    door.Send(" ");
    EXPECT_SCREEN(door, Sgr(7, 0) + kClear + Category({"Pictures", "Nothing here"}));
    door.Send(kEsc);
    EXPECT_EQ(door.TakeRest(), End());
    EXPECT_EQ(door.Wait(), 0);
}

TEST(ViewerEndToEnd, MissingCategoryFileShowsNoFilesAndEnds) {
    Board board;
    board.WriteDoorSys(10, /*ansi=*/true);
    Door door(board);
    ASSERT_TRUE(door.Started());
    EXPECT_SCREEN(door, Sgr(15, 0) + kClear + Header() + Frame("Main Category Menu") + NoFilesToView(kBbs));
    door.Send(" ");
    EXPECT_EQ(door.TakeRest(), Sgr(7, 0) + End());
    EXPECT_EQ(door.Wait(), 0);
}

TEST(ViewerEndToEnd, SecurityLevelsFilterTheCategories) {
    struct Case {
        int level;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {10, {"Everyone", "Level ten", "Negative"}},
        {-5, {"Negative"}},
        {100, {"Everyone", "Level ten", "Level eleven", "Sysops", "Negative"}},
    };
    for (const Case& c : cases) {
        Board board;
        board.WriteLines("CATEGORY.DAT", {"A.LST,Everyone,0", "B.LST,Level ten,10", "C.LST,Level eleven,11",
                                          "D.LST,Sysops,100", "E.LST,Negative,-5", "F.LST,Too high,101"});
        board.WriteDoorSys(c.level, /*ansi=*/true);
        Door door(board);
        ASSERT_TRUE(door.Started());
        EXPECT_SCREEN(door, Sgr(15, 0) + kClear + Category(c.shown)) << c.level;
        door.Send(kEsc);
        EXPECT_EQ(door.Wait(), 0) << c.level;
    }
}

TEST(ViewerEndToEnd, PagingThroughMoreEntriesThanAPage) {
    Board board;
    std::vector<std::string> lines, descriptions;
    for (int i = 1; i <= 14; ++i) {
        descriptions.push_back("Picture number " + std::to_string(i));
        lines.push_back(std::string("P").append(std::to_string(i)) + ".ANS," + descriptions.back() + ",0");
    }
    board.WriteLines("CATEGORY.DAT", lines);
    board.WriteDoorSys(10, /*ansi=*/true);
    Door door(board);
    ASSERT_TRUE(door.Started());
    std::vector<std::string> page1(descriptions.begin(), descriptions.begin() + 11);
    std::vector<std::string> page2(descriptions.begin() + 11, descriptions.end());
    EXPECT_SCREEN(door, Sgr(15, 0) + kClear + Category(page1, /*more=*/true));
    door.Send(std::string(10, '2'));
    std::string moves;
    for (int row = 10; row < 20; ++row) moves += NoArrows(row) + Arrows(row + 1);
    EXPECT_SCREEN(door, moves);
    std::string clear_area;
    for (int row = 10; row <= 20; ++row) clear_area += Goto(16, row) + std::string(50, ' ');
    door.Send("2");
    EXPECT_SCREEN(door,
                  clear_area + UpMarker(true) + DownMarker(false) + NoArrows(20) + Arrows(10) + Descriptions(page2));
    door.Send("8");
    EXPECT_SCREEN(door,
                  NoArrows(10) + clear_area + Descriptions(page1) + Arrows(20) + UpMarker(false) + DownMarker(true));
    door.Send(kEsc);
    EXPECT_EQ(door.TakeRest(), End());
    EXPECT_EQ(door.Wait(), 0);
}

// What a run that ends on a file error left: the exit code, the caller's
// last bytes, and the door's standard error (the board's log).
struct FileErrorRun {
    int exit_code = -1;
    std::string caller_tail;
    std::string log;
};

// Another process holds a region lock over the picture: the door retries for
// a minute of PC time (passed quickly with HALVEX_TIMESCALE), then ends with
// one line for the sysop and nothing more to the caller.
FileErrorRun LockedPictureRun() {
    FileErrorRun run;
    Board board;
    SmallGallery(board);
    board.WriteDoorSys(10, /*ansi=*/true);
    int ready[2];
    if (pipe(ready) != 0) return run;
    pid_t holder = fork();
    if (holder == 0) {
        int fd = open((board.Gallery() + "/art/green.ans").c_str(), O_RDWR);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 999'999'999;  // the region a door locks
        char c = fcntl(fd, F_SETLK, &lock) == 0 ? 1 : 0;
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char locked = 0;
    if (read(ready[0], &locked, 1) == 1 && locked == 1) {
        Door door(board, "raw", {{"HALVEX_TIMESCALE", "120"}});
        door.TakeThrough(Arrows(10));
        door.Send("\r");
        door.TakeThrough(Arrows(10));
        door.Send("\r");
        door.TakeThrough(kClear);
        run.exit_code = door.Wait(5000);
        run.caller_tail = door.TakeRest();
        run.log = door.Stderr();
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    return run;
}

// The picture is erased after the door has found it and before it opens it:
// the caller holds the door's output with XOFF, the test waits until the door
// has tested the file (it opened and closed it), erases it, and lets the
// output go on with XON. The open then fails, and the door ends with one line
// for the sysop.
FileErrorRun ErasedPictureRun() {
    FileErrorRun run;
    Board board;
    SmallGallery(board);
    board.WriteDoorSys(10, /*ansi=*/true);
    const std::string picture = board.Gallery() + "/art/green.ans";
    int watch = inotify_init1(IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, picture.c_str(), IN_CLOSE_NOWRITE) < 0) return run;
    Door door(board);
    door.TakeThrough(Arrows(10));
    door.Send("\r");
    door.TakeThrough(Arrows(10));
    // Enter on the first picture with XOFF right behind it (any byte after an
    // XOFF would end the pause), so the door stops at its first byte out.
    door.Send("\r\x13");
    bool tested = false;
    for (uint64_t deadline = e2e::NowMs() + 5000; !tested && e2e::NowMs() < deadline;) {
        pollfd p{watch, POLLIN, 0};
        poll(&p, 1, 100);
        char events[4096];
        tested = read(watch, events, sizeof events) > 0;
    }
    close(watch);
    if (!tested) return run;
    std::filesystem::remove(picture);
    door.Send("\x11");  // XON
    run.exit_code = door.Wait();
    run.caller_tail = door.TakeRest();
    run.log = door.Stderr();
    return run;
}

TEST(ViewerEndToEnd, APictureLockedByASecondProcessEndsTheDoor) {
    FileErrorRun run = LockedPictureRun();
    EXPECT_EQ(run.exit_code, 0);
    // After "Reading ANSI file..." only the exit procedure's colour reset.
    EXPECT_EQ(run.caller_tail, Line("Reading ANSI file...", 15, 0) + Sgr(7, 0));
}

TEST(ViewerEndToEnd, APictureErasedBetweenTheTestAndTheOpenEndsTheDoor) {
    FileErrorRun run = ErasedPictureRun();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.caller_tail, kClear + Line("Reading ANSI file...", 15, 0) + Sgr(7, 0));
}

// Without a console the sysop's one-line file errors go to standard error,
// which the board keeps in its log.
TEST(ViewerEndToEnd, FileErrorsReachTheBoardsLog) {
    FileErrorRun locked = LockedPictureRun();
    EXPECT_NE(locked.log.find("Read Error: ART\\GREEN.ANS"), std::string::npos) << locked.log;
    FileErrorRun erased = ErasedPictureRun();
    EXPECT_NE(erased.log.find("Error opening file: ART\\GREEN.ANS"), std::string::npos) << erased.log;
}

// A name in a list may point anywhere the sysop likes: outside the gallery
// the file is shown like any other.
TEST(ViewerEndToEnd, NamesOutsideTheGalleryAreTheSysopsChoice) {
    Board board;
    board.WriteLines("CATEGORY.DAT", {"..\\LISTS\\OUT.LST,Outside,0"});
    std::filesystem::create_directories(board.Root() + "/lists");
    std::ofstream(board.Root() + "/lists/out.lst", std::ios::binary) << "..\\OUTSIDE.ANS,Outside picture,0\r\n";
    std::ofstream(board.Root() + "/outside.ans", std::ios::binary) << "Out there\r\n";
    board.WriteDoorSys(10, /*ansi=*/true);
    Door door(board);
    ASSERT_TRUE(door.Started());
    door.TakeThrough(Arrows(10));
    door.Send("\r");
    EXPECT_SCREEN(door, Files({"Outside picture"}));
    door.Send("\r");
    EXPECT_SCREEN(door, Display(Line("Out there", 15, 0)));
    door.Send(" " + kEsc + kEsc);
    door.TakeRest();
    EXPECT_EQ(door.Wait(), 0);
}

// Another program (a sysop's tool, a backup) holds a POSIX lock on the whole
// picture, and a shared one on its list, when the caller picks it. Such a
// lock covers every byte of the file; it is a lock to wait out, never a
// sign that the file is gone: the list reads, the picture is found, and
// once the program lets go the door shows it whole.
struct ForeignLockCase {
    const char* name;
    short picture_lock;  // F_RDLCK or F_WRLCK
    bool use_lockf;      // the exclusive lock through lockf rather than fcntl
};

class ForeignLocks : public testing::TestWithParam<ForeignLockCase> {};

TEST_P(ForeignLocks, AreWaitedOutAndThePictureShownWhole) {
    const ForeignLockCase& c = GetParam();
    Board board;
    SmallGallery(board);
    board.WriteDoorSys(10, /*ansi=*/true);
    const std::string picture = board.Gallery() + "/art/green.ans";
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid_t program = fork();
    if (program == 0) {
        close(up[0]);
        close(down[1]);
        int list = open((board.Gallery() + "/pics.lst").c_str(), O_RDONLY);
        int art = open(picture.c_str(), c.picture_lock == F_RDLCK ? O_RDONLY : O_RDWR);
        struct flock whole = {};
        whole.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file
        whole.l_type = F_RDLCK;
        bool held = fcntl(list, F_SETLK, &whole) == 0;
        whole.l_type = c.picture_lock;
        held = held && (c.use_lockf ? lockf(art, F_LOCK, 0) : fcntl(art, F_SETLK, &whole)) == 0;
        char ok = held ? 1 : 0;
        (void)!write(up[1], &ok, 1);
        (void)!read(down[0], &ok, 1);
        _exit(0);
    }
    close(up[1]);
    close(down[0]);
    char held = 0;
    ASSERT_EQ(read(up[0], &held, 1), 1);
    ASSERT_EQ(held, 1);
    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(inotify_add_watch(watch, picture.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);

    Door door(board);
    ASSERT_TRUE(door.Started());
    door.TakeThrough(Arrows(10));
    door.Send("\r");
    EXPECT_SCREEN(door, Files({"Green text", "A tune", "Gone"}));
    door.Send("\r");
    // The door has tested the picture (an open and a close) and opened it
    // for reading while the lock is held; then the program lets go.
    bool tested = false, opened = false;
    for (uint64_t deadline = e2e::NowMs() + 10000; !opened && e2e::NowMs() < deadline;) {
        pollfd p{watch, POLLIN, 0};
        poll(&p, 1, 100);
        alignas(inotify_event) char events[4096];
        ssize_t n = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->mask & IN_CLOSE_NOWRITE) tested = true;
            if ((event->mask & IN_OPEN) && tested) opened = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    EXPECT_TRUE(opened) << "tested " << tested;
    close(down[1]);
    waitpid(program, nullptr, 0);
    EXPECT_SCREEN(door, Display("\x1b[0;32mGreen" + Sgr(7, 0) + "\r\n" + Sgr(2, 0) + Line("plain", 2, 0)));
    door.Send(" " + kEsc + kEsc);
    door.TakeRest();
    EXPECT_EQ(door.Wait(), 0);
    close(up[0]);
}

INSTANTIATE_TEST_SUITE_P(Host, ForeignLocks,
                         testing::Values(ForeignLockCase{"fcntl_shared", F_RDLCK, false},
                                         ForeignLockCase{"fcntl_exclusive", F_WRLCK, false},
                                         ForeignLockCase{"lockf", F_WRLCK, true}),
                         test_support::ByName);

}  // namespace

// HALVEX_PICTURES as the board's wrapper sets it: whole lines and blank
// lines reach the caller; a value the door does not know is named in the
// board's log and the picture is read the classic way.
TEST(ViewerEndToEnd, PictureRulesComeFromTheEnvironment) {
    const std::string long_row = std::string(200, 'a') + "\x1b[1;31m" + std::string(100, 'b');
    struct Case {
        const char* value;
        std::string body;
        bool warned;
    };
    const Case cases[] = {
        {"whole", Line(long_row, 12, 0) + Line("", 12, 0) + Line("end", 12, 0), false},
        {"sideways", Line(long_row.substr(0, 255), 12, 0) + Line("end", 12, 0), true},
    };
    for (const Case& c : cases) {
        Board board;
        board.WriteLines("CATEGORY.DAT", {"PICS.LST,Pictures,0"});
        board.WriteLines("pics.lst", {"WIDE.ANS,Wide,0"});
        board.Write("wide.ans", long_row + "\r\n\r\nend\r\n");
        board.WriteDoorSys(10, /*ansi=*/true);
        Door door(board, "raw", {{"HALVEX_PICTURES", c.value}});
        ASSERT_TRUE(door.Started());
        door.TakeThrough(Arrows(10));
        door.Send("\r");
        door.TakeThrough(Arrows(10));
        door.Send("\r");
        EXPECT_SCREEN(door, Display(c.body)) << c.value;
        door.Send(" " + kEsc + kEsc);
        door.TakeRest();
        EXPECT_EQ(door.Wait(), 0) << c.value;
        const std::string warning =
            std::string("halvex: HALVEX_PICTURES must be classic or whole, not '") + c.value + "'; using classic";
        EXPECT_EQ(door.Stderr().find(warning) != std::string::npos, c.warned) << door.Stderr();
    }
}
