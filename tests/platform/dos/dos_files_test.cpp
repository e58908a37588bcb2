// DOS file handles: read, write, seek and errors; sharing modes and region
// locks between two handles of this process, between two processes, beside
// other programs' POSIX locks, and among many door processes on one picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "support/by_name.h"
#include "support/test_machine.h"

namespace {

using test_support::ScratchDir;

using pc::dos::kAccessDenied;
using pc::dos::kLockViolation;

uint16_t Open(const std::string& name, uint8_t mode, uint16_t& handle) { return pc::DosOpen(name, mode, handle); }

TEST(DosFiles, ReadWriteSeekAndTruncate) {
    ScratchDir tree;
    tree.Mkdir("DATA");
    test_support::BootMachine({.drive_d = tree.root(), .share = "on"});
    uint16_t h = 0;
    ASSERT_EQ(pc::DosCreate("D:\\data\\New.Txt", 0, h), 0);
    uint16_t n = 0;
    EXPECT_EQ(pc::DosWrite(h, "0123456789", 10, n), 0);
    EXPECT_EQ(n, 10);
    uint32_t pos = 0;
    EXPECT_EQ(pc::DosSeek(h, -4, 2, pos), 0);
    EXPECT_EQ(pos, 6u);
    char buf[16] = {};
    EXPECT_EQ(pc::DosRead(h, buf, 16, n), 0);
    EXPECT_EQ(std::string(buf, n), "6789");
    EXPECT_EQ(pc::DosSeek(h, 3, 0, pos), 0);
    EXPECT_EQ(pc::DosSeek(h, 2, 1, pos), 0);
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(pc::DosWrite(h, "", 0, n), 0);     // a write of no bytes cuts the file here
    EXPECT_EQ(pc::DosSeek(h, -400, 0, pos), 0);  // before the start: the 32-bit pointer wraps
    EXPECT_EQ(pos, 0xFFFFFE70u);
    EXPECT_EQ(pc::DosRead(h, buf, 16, n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(pc::DosSeek(h, 0, 3, pos), 1);  // no such method
    EXPECT_EQ(pc::DosClose(h), 0);
    EXPECT_EQ(tree.Read("DATA/New.Txt"), "01234");
    EXPECT_EQ(pc::DosClose(h), pc::dos::kInvalidHandle);
    EXPECT_EQ(pc::DosRead(h, buf, 1, n), pc::dos::kInvalidHandle);

    // Creating again truncates the file, found under its existing name.
    ASSERT_EQ(pc::DosCreate("D:\\DATA\\NEW.TXT", 0, h), 0);
    pc::DosClose(h);
    EXPECT_EQ(tree.Read("DATA/New.Txt"), "");
    EXPECT_EQ(pc::DosCreate("D:\\NOPE\\X.TXT", 0, h), pc::dos::kPathNotFound);
}

TEST(DosFiles, AccessModeIsEnforcedPerHandle) {
    ScratchDir tree;
    tree.Write("F.TXT", "data");
    test_support::BootMachine({.drive_d = tree.root(), .share = "on"});
    uint16_t r = 0, w = 0;
    ASSERT_EQ(Open("D:\\F.TXT", 0x40, r), 0);
    ASSERT_EQ(Open("D:\\F.TXT", 0x41, w), 0);
    uint16_t n = 0;
    char buf[4];
    EXPECT_EQ(pc::DosWrite(r, "x", 1, n), kAccessDenied);
    EXPECT_EQ(pc::DosRead(w, buf, 4, n), kAccessDenied);
    EXPECT_EQ(Open("D:\\F.TXT", 0x03, r), 12);  // access code 3 does not exist
    EXPECT_EQ(Open("D:\\F.TXT", 0x50, r), 12);  // nor sharing mode 50h
}

TEST(DosFiles, OpenRefusesWhatIsNoRegularFileWithoutBlocking) {
    ScratchDir tree;
    tree.Mkdir("DIR");
    ASSERT_EQ(mkfifo(tree.Path("PIPE").c_str(), 0600), 0);
    test_support::BootMachine({.drive_d = tree.root(), .share = "on"});
    uint16_t h = 0;
    EXPECT_EQ(Open("D:\\DIR", 0x00, h), kAccessDenied);
    EXPECT_EQ(Open("D:\\PIPE", 0x00, h), kAccessDenied);  // a FIFO with no writer would block forever
}

TEST(DosFiles, ReadOnlyFileOpensForReadingOnly) {
    ScratchDir tree;
    tree.Write("RO.TXT", "ro");
    chmod(tree.Path("RO.TXT").c_str(), 0444);
    test_support::BootMachine({.drive_d = tree.root(), .share = "on"});
    uint16_t h = 0;
    if (geteuid() != 0) {  // root ignores file permissions
        EXPECT_EQ(Open("D:\\RO.TXT", 0x02, h), kAccessDenied);
        EXPECT_EQ(Open("D:\\RO.TXT", 0x01, h), kAccessDenied);
    }
    ASSERT_EQ(Open("D:\\RO.TXT", 0x00, h), 0);
    // A handle that may only read holds an exclusive DOS lock all the same.
    uint16_t other = 0;
    ASSERT_EQ(Open("D:\\RO.TXT", 0x40, other), 0);
    EXPECT_EQ(pc::DosLockRegion(h, 0, 999'999'999), 0);
    EXPECT_EQ(pc::DosLockRegion(other, 0, 999'999'999), kLockViolation);
}

TEST(DosFiles, HostReadFaultIsACriticalError) {
    // Reading /proc/self/mem at address 0 fails with EIO on the host.
    pc::test::Options options;
    options.env["HALVEX_DRIVE_P"] = "/proc/self";
    pc::test::Boot(options);
    uint16_t h = 0;
    ASSERT_EQ(Open("P:\\MEM", 0x00, h), 0);
    char buf[16];
    uint16_t n = 0;
    EXPECT_EQ(pc::DosRead(h, buf, 16, n), 150 + 0x0B);  // read fault
    pc::DosClose(h);
}

TEST(DosFiles, TooManyOpenFiles) {
    ScratchDir tree;
    tree.Write("F.TXT", "x");
    test_support::BootMachine({.drive_d = tree.root(), .share = "on"});
    std::vector<uint16_t> handles;
    uint16_t h = 0, rc = 0;
    while ((rc = Open("D:\\F.TXT", 0x40, h)) == 0 && handles.size() < 1000) handles.push_back(h);
    EXPECT_EQ(rc, pc::dos::kTooManyOpenFiles);
    EXPECT_GE(handles.size(), 200u);
    for (uint16_t each : handles) pc::DosClose(each);
    EXPECT_EQ(Open("D:\\F.TXT", 0x40, h), 0);
    pc::DosClose(h);
}

// Sharing: the second open of a file while the first is held.
struct SharingCase {
    uint8_t first;
    uint8_t second;
    uint16_t expect;
};

TEST(DosSharing, SecondOpenAgainstTheFirstsModes) {
    ScratchDir tree;
    tree.Write("ART.ANS", "x");
    test_support::BootMachine({.drive_d = tree.root(), .share = "on"});
    const SharingCase cases[] = {
        {0x40, 0x40, 0},              // readers, deny none
        {0x40, 0x42, 0},              // a writer may join deny-none readers
        {0x10, 0x40, kAccessDenied},  // deny all
        {0x40, 0x10, kAccessDenied},  // deny all against a reader already there
        {0x20, 0x40, 0},              // deny write lets readers in
        {0x20, 0x41, kAccessDenied},  // but no writer
        {0x42, 0x20, kAccessDenied},  // deny write while a writer is there
        {0x30, 0x41, 0},              // deny read lets a writer in
        {0x30, 0x40, kAccessDenied},  // but no reader
        {0x00, 0x00, 0},              // compatibility readers share
        {0x02, 0x40, kAccessDenied},  // a compatibility writer takes the file
        {0x00, 0x41, kAccessDenied},  // a compatibility reader denies writing
    };
    for (const SharingCase& c : cases) {
        uint16_t a = 0, b = 0;
        ASSERT_EQ(Open("D:\\ART.ANS", c.first, a), 0);
        uint16_t rc = Open("D:\\ART.ANS", c.second, b);
        EXPECT_EQ(rc, c.expect) << std::hex << int(c.first) << " then " << int(c.second);
        if (rc == 0) pc::DosClose(b);
        pc::DosClose(a);
        ASSERT_EQ(Open("D:\\ART.ANS", c.second, b), 0) << "the first handle's close frees the file";
        pc::DosClose(b);
    }
}

TEST(DosSharing, WithoutShareModesAndLocksAreNotEnforced) {
    ScratchDir tree;
    tree.Write("ART.ANS", "x");
    test_support::BootMachine({.drive_d = tree.root(), .share = "off"});
    EXPECT_FALSE(pc::ShareLoaded());
    uint16_t a = 0, b = 0;
    ASSERT_EQ(Open("D:\\ART.ANS", 0x10, a), 0);
    EXPECT_EQ(Open("D:\\ART.ANS", 0x10, b), 0);
    EXPECT_EQ(pc::DosLockRegion(a, 0, 10), 1);  // no SHARE: the lock call does not exist
}

TEST(DosLocks, RegionLocksBetweenTwoHandles) {
    ScratchDir tree;
    tree.Write("F.DAT", std::string(200, 'x'));
    test_support::BootMachine({.drive_d = tree.root(), .share = "on"});
    uint16_t a = 0, b = 0;
    ASSERT_EQ(Open("D:\\F.DAT", 0x42, a), 0);
    ASSERT_EQ(Open("D:\\F.DAT", 0x40, b), 0);
    EXPECT_EQ(pc::DosLockRegion(a, 0, 100), 0);
    EXPECT_EQ(pc::DosLockRegion(b, 50, 10), kLockViolation);
    EXPECT_EQ(pc::DosLockRegion(b, 99, 1), kLockViolation);
    EXPECT_EQ(pc::DosLockRegion(a, 10, 10), kLockViolation);  // overlapping its own lock
    EXPECT_EQ(pc::DosLockRegion(b, 100, 10), 0);              // adjoining is fine

    char buf[8];
    uint16_t n = 0;
    uint32_t pos = 0;
    EXPECT_EQ(pc::DosRead(a, buf, 8, n), 0);  // the holder reads its region
    EXPECT_EQ(pc::DosRead(b, buf, 8, n), kLockViolation);
    pc::DosSeek(b, 150, 0, pos);
    EXPECT_EQ(pc::DosRead(b, buf, 8, n), 0);
    pc::DosSeek(a, 100, 0, pos);
    EXPECT_EQ(pc::DosWrite(a, "y", 1, n), kLockViolation);  // b's region

    EXPECT_EQ(pc::DosUnlockRegion(a, 0, 50), kLockViolation);  // only the exact region unlocks
    EXPECT_EQ(pc::DosUnlockRegion(a, 0, 100), 0);
    EXPECT_EQ(pc::DosLockRegion(b, 0, 100), 0);
    pc::DosClose(b);  // a close releases its locks
    EXPECT_EQ(pc::DosLockRegion(a, 0, 999'999'999), 0);
    pc::DosClose(a);
}

// Another door process holds the file; this one must see it.
class OtherProcess {
public:
    // The child runs `hold` on its own copy of the machine, reports, and
    // keeps what it holds until told to go.
    template <class Hold>
    explicit OtherProcess(Hold hold) {
        if (pipe(up_) != 0 || pipe(down_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            char ok = hold() ? 'y' : 'n';
            if (write(up_[1], &ok, 1) != 1) _exit(3);
            char go;
            if (read(down_[0], &go, 1) < 0) _exit(4);
            _exit(0);
        }
        char ok = 0;
        ready_ = read(up_[0], &ok, 1) == 1 && ok == 'y';
    }
    ~OtherProcess() { Release(); }
    bool ready() const { return ready_; }
    void Release() {
        if (pid_ <= 0) return;
        char go = 'g';
        if (write(down_[1], &go, 1) != 1) kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        for (int fd : {up_[0], up_[1], down_[0], down_[1]}) close(fd);
    }

private:
    int up_[2] = {-1, -1}, down_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST(DosTwoProcesses, SharingDenialAndLocksReachAnotherProcess) {
    ScratchDir tree;
    tree.Write("ART/CAT.ANS", std::string(300, 'c'));
    test_support::BootMachine({.drive_d = tree.root(), .share = "on"});
    uint16_t h = 0;
    {
        OtherProcess other([] {
            uint16_t held = 0;
            return pc::DosOpen("D:\\ART\\CAT.ANS", 0x10, held) == 0;  // deny all
        });
        ASSERT_TRUE(other.ready());
        EXPECT_EQ(Open("d:\\art\\cat.ans", 0x40, h), kAccessDenied);
        other.Release();  // the process ends: DOS frees its handles
        ASSERT_EQ(Open("d:\\art\\cat.ans", 0x40, h), 0);
        pc::DosClose(h);
    }
    {
        OtherProcess other([] {
            uint16_t held = 0;
            return pc::DosOpen("D:\\ART\\CAT.ANS", 0x40, held) == 0 && pc::DosLockRegion(held, 0, 999'999'999) == 0;
        });
        ASSERT_TRUE(other.ready());
        ASSERT_EQ(Open("D:\\ART\\CAT.ANS", 0x40, h), 0);  // deny none: both open it
        EXPECT_EQ(pc::DosLockRegion(h, 0, 999'999'999), kLockViolation);
        char buf[4];
        uint16_t n = 0;
        EXPECT_EQ(pc::DosRead(h, buf, 4, n), kLockViolation);
        other.Release();
        EXPECT_EQ(pc::DosLockRegion(h, 0, 999'999'999), 0);
        EXPECT_EQ(pc::DosRead(h, buf, 4, n), 0);
        EXPECT_EQ(n, 4);
        pc::DosClose(h);
    }
}

// Another program (not a door) holds a POSIX lock on the whole file, as
// fcntl and lockf take them: length 0, to the end of the file and beyond,
// over the door's sharing markers too. It is a region lock, never a sharing
// mode: the door opens the file, its lock waits until the program lets go,
// and it reads beside a shared lock but not beside an exclusive one.
struct ForeignLock {
    const char* name;
    bool shared;
    bool use_lockf;
};

class DosForeignLocks : public testing::TestWithParam<ForeignLock> {};

TEST_P(DosForeignLocks, AreRegionLocksToWaitOutNeverSharingModes) {
    const ForeignLock& c = GetParam();
    ScratchDir tree;
    const std::string path = tree.Write("ART/CAT.ANS", "meow\r\n");
    test_support::BootMachine({.drive_d = tree.root(), .share = "on"});
    OtherProcess program([&] {
        int fd = open(path.c_str(), c.shared ? O_RDONLY : O_RDWR);
        if (fd < 0) return false;
        if (c.use_lockf) return lockf(fd, F_LOCK, 0) == 0;
        struct flock fl {};
        fl.l_type = c.shared ? F_RDLCK : F_WRLCK;
        fl.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file
        return fcntl(fd, F_SETLK, &fl) == 0;
    });
    ASSERT_TRUE(program.ready());

    uint16_t picture = 0, list = 0;
    ASSERT_EQ(Open("D:\\ART\\CAT.ANS", 0x40, picture), 0) << "deny none, as a picture is opened";
    ASSERT_EQ(Open("D:\\ART\\CAT.ANS", 0x00, list), 0) << "compatibility, as a list file is opened";
    EXPECT_EQ(pc::DosLockRegion(picture, 0, 999'999'999), kLockViolation);
    char buf[4];
    uint16_t n = 0;
    EXPECT_EQ(pc::DosRead(list, buf, 4, n), c.shared ? 0 : kLockViolation);

    program.Release();
    ASSERT_EQ(pc::DosLockRegion(picture, 0, 999'999'999), 0);
    ASSERT_EQ(pc::DosRead(picture, buf, 4, n), 0);
    EXPECT_EQ(std::string(buf, n), "meow");
    // Now the door's lock keeps another program's writer out.
    int writer = open(path.c_str(), O_RDWR);
    EXPECT_NE(lockf(writer, F_TLOCK, 0), 0);
    close(writer);
    pc::DosClose(list);
    pc::DosClose(picture);
}

INSTANTIATE_TEST_SUITE_P(Host, DosForeignLocks,
                         testing::Values(ForeignLock{"fcntl_shared", true, false},
                                         ForeignLock{"fcntl_exclusive", false, false},
                                         ForeignLock{"lockf", false, true}),
                         test_support::ByName);

uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
}

// What one door process saw: pictures read while holding the lock, and
// reads that failed or came up short.
struct Displays {
    int whole = 0;
    int cut = 0;
};

// Opens the picture, tries its whole-file lock once and, holding it, reads
// it to the end in the picture reader's pieces, over and over until the
// time is up. Losing the lock is no fault: another process holds it.
Displays ShowRepeatedly(const std::string& picture, uint64_t until_ms) {
    Displays seen;
    std::vector<char> piece(32768);
    while (MonotonicMs() < until_ms) {
        uint16_t h = 0;
        if (pc::DosOpen("D:\\ART\\BIG.ANS", 0x40, h) != 0) {
            ++seen.cut;
            continue;
        }
        if (pc::DosLockRegion(h, 0, 999'999'999) == 0) {
            std::string got;
            uint16_t n = 0;
            uint16_t rc = 0;
            while ((rc = pc::DosRead(h, piece.data(), static_cast<uint16_t>(piece.size()), n)) == 0 && n > 0)
                got.append(piece.data(), n);
            ++(rc == 0 && got == picture ? seen.whole : seen.cut);
            pc::DosUnlockRegion(h, 0, 999'999'999);
        }
        pc::DosClose(h);
    }
    return seen;
}

// Many door processes on one picture: the one holding the lock reads every
// byte, however often the others try the lock meanwhile.
TEST(DosManyProcesses, TheHolderReadsThePictureWholeWhateverTheOthersTry) {
    ScratchDir tree;
    std::string picture;
    for (int i = 0; picture.size() < 100'000; ++i)
        picture += "\x1b[1;3" + std::to_string(i % 8) + "m" + std::string(70, static_cast<char>('A' + i % 26)) + "\r\n";
    tree.Write("ART/BIG.ANS", picture);
    test_support::BootMachine({.drive_d = tree.root(), .share = "on"});
    constexpr int kProcesses = 8;
    const uint64_t until_ms = MonotonicMs() + 600;
    std::vector<pid_t> doors;
    std::vector<int> reports;
    for (int p = 0; p < kProcesses; ++p) {
        int up[2];
        ASSERT_EQ(pipe(up), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(up[0]);
            Displays seen = ShowRepeatedly(picture, until_ms);
            _exit(write(up[1], &seen, sizeof seen) == sizeof seen ? 0 : 1);
        }
        close(up[1]);
        doors.push_back(pid);
        reports.push_back(up[0]);
    }
    Displays all;
    for (std::size_t p = 0; p < reports.size(); ++p) {
        Displays seen;
        EXPECT_EQ(read(reports[p], &seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
        close(reports[p]);
        waitpid(doors[p], nullptr, 0);
        all.whole += seen.whole;
        all.cut += seen.cut;
    }
    EXPECT_GT(all.whole, kProcesses) << "the processes took turns";
    EXPECT_EQ(all.cut, 0) << "of " << all.whole + all.cut << " displays";
}

}  // namespace
