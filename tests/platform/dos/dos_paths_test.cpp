// DOS names on the host: drives, separators, case-insensitive lookup, the
// door's own current drive and directory, directory search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/scratch_dir.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "support/test_machine.h"

namespace {

using test_support::ScratchDir;

// What Contents returns for an open that failed with rc.
std::string Failure(uint16_t rc) {
    std::string text = "#";
    return text += std::to_string(rc);
}

// Opens the DOS name read-only and returns what it holds, or "#<code>".
std::string Contents(const std::string& dos_name) {
    uint16_t handle = 0;
    if (uint16_t rc = pc::DosOpen(dos_name, 0x40, handle)) return Failure(rc);
    char buffer[256];
    uint16_t got = 0;
    pc::DosRead(handle, buffer, sizeof buffer, got);
    pc::DosClose(handle);
    return std::string(buffer, got);
}

TEST(DosPaths, NamesMapOntoTheDriveWithEitherSeparatorAndAnyCase) {
    ScratchDir tree;
    tree.Write("BBS/DOOR.SYS", "door");
    tree.Write("art/Cats/kitty.ans", "cat");
    test_support::BootMachine({.drive_d = tree.root()});
    struct Case {
        const char* name;
        const char* expect;
    };
    const Case cases[] = {
        {"D:\\BBS\\DOOR.SYS", "door"},
        {"d:/bbs/door.sys", "door"},
        {"D:\\Bbs/Door.Sys", "door"},
        {"D:\\\\BBS\\\\DOOR.SYS", "door"},  // doubled separators
        {"D:\\BBS\\.\\..\\BBS\\DOOR.SYS", "door"},
        {"D:\\..\\..\\..\\BBS\\DOOR.SYS", "door"},  // ".." stops at the drive's root
        {"D:\\ART\\CATS\\KITTY.ANS", "cat"},
        {"D:\\BBS\\NOPE.SYS", "#2"},
        {"D:\\NOPE\\DOOR.SYS", "#3"},
        {"D:\\BBS\\DOOR.SYS\\X", "#3"},  // a file is no directory
        {"D:\\BBS\\DOOR.*", "#2"},       // no wildcards in an open
        {"", "#2"},
        {"D:\\BBS", "#5"},  // a directory cannot be opened
    };
    for (const Case& c : cases) EXPECT_EQ(Contents(c.name), c.expect) << c.name;
}

TEST(DosPaths, NamesDifferingOnlyInCaseResolveToTheSameOneEveryTime) {
    ScratchDir tree;
    tree.Write("drop/door.sys", "lower");
    tree.Write("drop/DOOR.SYS", "upper");
    tree.Write("drop/Door.Sys", "mixed");
    test_support::BootMachine({.drive_d = tree.root()});
    EXPECT_EQ(Contents("D:\\drop\\door.sys"), "lower");  // an exact name wins
    EXPECT_EQ(Contents("D:\\drop\\DOOR.SYS"), "upper");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Contents("D:\\DROP\\dOOR.sYS"), "upper");  // upper case sorts first
}

// The fully qualified name a name leads to: spelled as the host has each
// name that exists, so every spelling of one file gives the same text.
TEST(DosPaths, TrueNamesSpellWhatTheHostHas) {
    ScratchDir tree;
    tree.Write("Art/Cats/Kitty.ans", "cat");
    tree.Write("drop/door.sys", "lower");
    tree.Write("drop/DOOR.SYS", "upper");
    test_support::BootMachine({.drive_d = tree.root()});
    ASSERT_EQ(pc::DosChDir("D:\\ART"), 0);
    pc::DosSetDrive(3);
    struct Case {
        const char* name;
        uint16_t rc;
        const char* full;
    };
    const Case cases[] = {
        {"CATS\\KITTY.ANS", 0, "D:\\Art\\Cats\\Kitty.ans"},
        {"cats/kitty.ANS", 0, "D:\\Art\\Cats\\Kitty.ans"},
        {"D:\\art\\.\\cats\\..\\CATS\\KITTY.ANS", 0, "D:\\Art\\Cats\\Kitty.ans"},
        {"..\\DROP\\dOOR.sYS", 0, "D:\\drop\\DOOR.SYS"},  // the one the door opens
        {"..\\drop\\door.sys", 0, "D:\\drop\\door.sys"},
        {"CATS\\NEW.ANS", 0, "D:\\Art\\Cats\\NEW.ANS"},  // not there: as given
        {"NONE\\NEW.ANS", pc::dos::kPathNotFound, ""},
        {"", pc::dos::kPathNotFound, ""},
    };
    for (const Case& c : cases) {
        std::string full;
        EXPECT_EQ(pc::DosTrueName(c.name, full), c.rc) << c.name;
        EXPECT_EQ(full, c.full) << c.name;
    }
}

TEST(DosPaths, DriveWithoutSettingIsTheHostRoot) {
    ScratchDir tree;
    tree.Write("x/FILE.TXT", "root");
    test_support::BootMachine({.drive_d = tree.root()});
    EXPECT_EQ(Contents("Q:" + tree.root() + "/X/file.txt"), "root");
}

TEST(DosPaths, CurrentDriveAndDirectoryAreTheDoorsOwn) {
    ScratchDir tree;
    tree.Write("BBS/NODE1/DOOR.SYS", "node1");
    tree.Write("ART/LIST.TXT", "list");
    test_support::BootMachine({.drive_d = tree.root()});
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);

    EXPECT_EQ(pc::DosChDir("d:\\bbs\\node1"), 0);
    EXPECT_EQ(pc::DosGetDrive(), 2);  // changing D:'s directory leaves C: current
    pc::DosSetDrive(3);
    std::string cwd;
    EXPECT_EQ(pc::DosGetCurDir(0, cwd), 0);
    EXPECT_EQ(cwd, "D:\\BBS\\NODE1");
    EXPECT_EQ(Contents("door.sys"), "node1");
    EXPECT_EQ(Contents("..\\..\\art\\list.txt"), "list");
    EXPECT_EQ(Contents("\\ART\\LIST.TXT"), "list");
    EXPECT_EQ(pc::detail::HostCurrentDirectory(), tree.Path("BBS/NODE1"));

    EXPECT_EQ(pc::DosChDir("D:\\BBS\\NODE1\\DOOR.SYS"), pc::dos::kPathNotFound);
    EXPECT_EQ(pc::DosChDir("D:\\NONE"), pc::dos::kPathNotFound);
    EXPECT_EQ(pc::DosGetCurDir(4, cwd), 0);
    EXPECT_EQ(cwd, "D:\\BBS\\NODE1");  // unchanged by the failed changes

    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);  // the process's own directory is never touched
}

// A machine booted afresh is a program freshly loaded: whatever the last
// machine left (an open handle, another current drive and directory) is
// gone, even when a machine in between made no DOS call at all and the new
// one's host object happens to sit where an old one's did.
TEST(DosPaths, AFreshMachineKeepsNoHandleOrDirectoryOfAnEarlierOne) {
    ScratchDir tree;
    tree.Write("BBS/NODE1/DOOR.SYS", "node1");
    test_support::BootMachine({.drive_d = tree.root()});
    std::string start;
    ASSERT_EQ(pc::DosGetCurDir(4, start), 0);  // D:
    uint16_t first_handle = 0;
    ASSERT_EQ(pc::DosOpen("D:\\BBS\\NODE1\\DOOR.SYS", 0x40, first_handle), 0);
    pc::DosClose(first_handle);

    uint16_t handle = 0;
    ASSERT_EQ(pc::DosOpen("D:\\BBS\\NODE1\\DOOR.SYS", 0x40, handle), 0);
    ASSERT_EQ(pc::DosChDir("D:\\BBS\\NODE1"), 0);
    pc::DosSetDrive(3);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        test_support::BootMachine({.drive_d = tree.root()});  // a machine that makes no DOS call
        test_support::BootMachine({.drive_d = tree.root()});
        EXPECT_EQ(pc::DosGetDrive(), 2);
        std::string cwd;
        EXPECT_EQ(pc::DosGetCurDir(4, cwd), 0);
        EXPECT_EQ(cwd, start);
        char byte = 0;
        uint16_t got = 0;
        EXPECT_EQ(pc::DosRead(handle, &byte, 1, got), pc::dos::kInvalidHandle);
        uint16_t again = 0;
        ASSERT_EQ(pc::DosOpen("D:\\BBS\\NODE1\\DOOR.SYS", 0x40, again), 0);
        EXPECT_EQ(again, first_handle);  // the first free handle, as in a fresh machine
        pc::DosClose(again);
    }
}

TEST(DosFind, AttributeMaskAndWildcards) {
    ScratchDir tree;
    tree.Write("ART/B.ANS", "bb");
    tree.Write("ART/a.ans", "a");
    tree.Write("ART/readme.txt", "r");
    tree.Write("ART/.hidden.ans", "h");
    tree.Mkdir("ART/SUB.ANS");
    test_support::BootMachine({.drive_d = tree.root()});
    pc::DosSearchRec rec;

    EXPECT_EQ(pc::DosFindFirst("D:\\art\\*.ANS", 0, rec), 0);
    EXPECT_EQ(rec.name, "B.ANS");  // byte order: upper case first
    EXPECT_EQ(rec.size, 2u);
    EXPECT_EQ(rec.attributes & pc::kAttrDirectory, 0);

    EXPECT_EQ(pc::DosFindFirst("D:\\ART\\SUB.*", 0, rec), 18);  // a directory is not a normal file
    EXPECT_EQ(pc::DosFindFirst("D:\\ART\\SUB.*", pc::kAttrDirectory, rec), 0);
    EXPECT_EQ(rec.name, "SUB.ANS");
    EXPECT_NE(rec.attributes & pc::kAttrDirectory, 0);

    EXPECT_EQ(pc::DosFindFirst("D:\\ART\\.h*", 0, rec), 18);
    EXPECT_EQ(pc::DosFindFirst("D:\\ART\\.h*", pc::kAttrHidden, rec), 0);
    EXPECT_EQ(pc::DosFindFirst("D:\\ART\\README.TXT", 0, rec), 0);
    EXPECT_EQ(rec.name, "readme.txt");
    EXPECT_EQ(pc::DosFindFirst("D:\\ART\\*.*", 0, rec), 0);
    EXPECT_EQ(pc::DosFindFirst("D:\\ART\\*.GIF", 0, rec), 18);
    EXPECT_EQ(pc::DosFindFirst("D:\\ART\\NONE.TXT", 0, rec), 2);
    EXPECT_EQ(pc::DosFindFirst("D:\\NOWHERE\\*.*", 0, rec), 3);

    chmod(tree.Path("ART/a.ans").c_str(), 0444);
    EXPECT_EQ(pc::DosFindFirst("D:\\ART\\A.ANS", 0, rec), 0);
    if (geteuid() != 0) {
        EXPECT_NE(rec.attributes & pc::kAttrReadOnly, 0);
    }
}

}  // namespace

namespace {

// Waits until nothing has changed in the directory for more than a second,
// as in a gallery nobody is editing (its listing is then kept between
// lookups); false if that does not come within the deadline.
bool SettleDirectory(const std::string& path) {
    for (int i = 0; i < 300; ++i) {
        struct stat st {};
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (stat(path.c_str(), &st) == 0 &&
            (now.tv_sec - st.st_ctim.tv_sec) * 1'000'000'000LL + (now.tv_nsec - st.st_ctim.tv_nsec) > 1'200'000'000LL)
            return true;
        usleep(10'000);
    }
    return false;
}

// A name found without regard to case follows the directory as it changes,
// whether the directory was just written or has been still for a while: names
// added, removed and renamed are seen at the next lookup.
TEST(DosPaths, NamesFoundWithoutRegardToCaseFollowChangesToTheirDirectory) {
    for (bool settled : {false, true}) {
        ScratchDir tree;
        tree.Write("art/pic1.ans", "one");
        if (settled) {
            ASSERT_TRUE(SettleDirectory(tree.Path("art")));
        }
        test_support::BootMachine({.drive_d = tree.root()});
        EXPECT_EQ(Contents("D:\\ART\\PIC1.ANS"), "one") << settled;
        EXPECT_EQ(Contents("D:\\ART\\PIC2.ANS"), "#2") << settled;
        tree.Write("art/pic2.ans", "two");
        EXPECT_EQ(Contents("D:\\ART\\PIC2.ANS"), "two") << settled;
        if (settled) {
            ASSERT_TRUE(SettleDirectory(tree.Path("art")));
        }
        EXPECT_EQ(Contents("D:\\ART\\PIC1.ANS"), "one") << settled;
        std::filesystem::rename(tree.Path("art/pic1.ans"), tree.Path("art/PIC1.ans"));
        std::filesystem::remove(tree.Path("art/pic2.ans"));
        EXPECT_EQ(Contents("D:\\ART\\PIC1.ANS"), "one") << settled;
        EXPECT_EQ(Contents("D:\\ART\\PIC2.ANS"), "#2") << settled;
        // Of two spellings the one that sorts first wins, also once known.
        tree.Write("art/Pic1.ANS", "other");
        EXPECT_EQ(Contents("D:\\art\\pic1.Ans"), "one") << settled;
        // The name as given wins over every other spelling once it is there.
        if (settled) {
            ASSERT_TRUE(SettleDirectory(tree.Path("art")));
        }
        EXPECT_EQ(Contents("D:\\ART\\Pic1.ANS"), "other") << settled;
        tree.Write("art/PIC1.ANS", "exact");
        EXPECT_EQ(Contents("D:\\ART\\PIC1.ANS"), "exact") << settled;
        EXPECT_EQ(Contents("D:\\ART\\Pic1.ANS"), "other") << settled;
    }
}

// A name relative to the current directory is found from there at once; when
// the current directory goes away or is replaced, the answer is what the
// whole walk from the drive's root gives.
TEST(DosPaths, NamesBelowTheCurrentDirectoryFollowItWhenItGoes) {
    ScratchDir tree;
    tree.Write("BBS/NODE1/DOOR.SYS", "first");
    test_support::BootMachine({.drive_d = tree.root()});
    pc::DosSetDrive(3);
    ASSERT_EQ(pc::DosChDir("D:\\BBS\\NODE1"), 0);
    EXPECT_EQ(Contents("door.sys"), "first");
    std::filesystem::rename(tree.Path("BBS/NODE1"), tree.Path("BBS/OLD"));
    EXPECT_EQ(Contents("door.sys"), Failure(pc::dos::kPathNotFound));
    EXPECT_EQ(Contents("NONE.SYS"), Failure(pc::dos::kPathNotFound));
    tree.Write("BBS/node1/door.sys", "second");  // another spelling of the same name
    EXPECT_EQ(Contents("door.sys"), "second");
    EXPECT_EQ(Contents("NONE.SYS"), Failure(pc::dos::kFileNotFound));
    std::filesystem::remove_all(tree.Path("BBS/node1"));
    tree.Write("BBS/NODE1", "a file now");
    EXPECT_EQ(Contents("door.sys"), Failure(pc::dos::kPathNotFound));
}

}  // namespace
