// The sysop's shell on the test back-end: what the sysop sees while the
// command interpreter runs, the screen put back afterwards, the failure cases
// and the drive and directory given back.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "console_fixture.h"
#include "door/console/shell.h"
#include "door/io/current_attr.h"
#include "support/by_name.h"
#include "support/scratch_dir.h"

namespace {

using namespace console_test;

constexpr char kComspec[] = "C:\\DOS\\COMMAND.COM";

pc::test::Options WithComspec() {
    pc::test::Options options;
    options.env["COMSPEC"] = kComspec;
    return options;
}

struct SeenByTheProgram {
    int runs = 0;
    std::string program, tail;
    std::vector<std::string> rows;  // rows 1-23 while it ran
    uint8_t first_attr = 0;
    int cursor_x = 0, cursor_y = 0;
};

// The interpreter as the test sees it: records the console, then leaves
// its own mess on the whole screen, the status rows included.
void InstallInterpreter(SeenByTheProgram& seen, uint16_t result = 0) {
    pc::test::SetProgramRunner([&seen, result](const std::string& program, const std::string& tail) {
        ++seen.runs;
        seen.program = program;
        seen.tail = tail;
        for (int y = 1; y <= 23; ++y) seen.rows.push_back(pc::test::ScreenRow(y));
        seen.first_attr = pc::test::ScreenAttr(1, 1);
        seen.cursor_x = pc::ConWhereX();
        seen.cursor_y = pc::ConWhereY();
        std::memset(Video(), 0x41, pc::kScreenBytes);
        CurrentAttr = 0x4F;
        pc::ConGotoXY(30, 20);
        return result;
    });
}

TEST(Shell, RunsComspecWithAnEmptyTailAfterTheLocalNoticeAndPutsTheScreenBack) {
    BootDoorScreen(WithComspec());
    DrawBusyScreen();
    const std::vector<uint8_t> before = Snapshot();
    const uint8_t attr_before = CurrentAttr;
    SeenByTheProgram seen;
    InstallInterpreter(seen);

    ShellToDos();

    ASSERT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.program, kComspec);
    EXPECT_EQ(seen.tail, "");
    // The console window was cleared in 07h and holds the notice alone; the
    // cursor waits on the line below it.
    EXPECT_EQ(seen.rows[0], "Type EXIT to return to the door....." + std::string(44, ' '));
    EXPECT_EQ(seen.first_attr, 0x07);
    for (std::size_t y = 2; y <= 23; ++y) EXPECT_EQ(seen.rows[y - 1], std::string(80, ' ')) << "row " << y;
    EXPECT_EQ(seen.cursor_x, 1);
    EXPECT_EQ(seen.cursor_y, 2);

    EXPECT_TRUE(SameCells(before, Snapshot()));
    EXPECT_EQ(pc::ConWhereX(), 9);
    EXPECT_EQ(pc::ConWhereY(), 12);
    EXPECT_EQ(CurrentAttr, attr_before);
}

// Without an interpreter to run, the sysop is straight back at the same screen.
struct StraightBackCase {
    const char* name;
    bool comspec_set;
    uint16_t exec_result;  // what the program runner reports
    int runs;
};

class ShellStraightBack : public ::testing::TestWithParam<StraightBackCase> {};

TEST_P(ShellStraightBack, LeavesTheScreenAsItWas) {
    const StraightBackCase& c = GetParam();
    BootDoorScreen(c.comspec_set ? WithComspec() : pc::test::Options{});
    DrawBusyScreen();
    const std::vector<uint8_t> before = Snapshot();
    const uint8_t attr_before = CurrentAttr;
    SeenByTheProgram seen;
    InstallInterpreter(seen, c.exec_result);

    EXPECT_EQ(pc::test::Run([] { ShellToDos(); }), 0);

    EXPECT_EQ(seen.runs, c.runs);
    EXPECT_TRUE(SameCells(before, Snapshot()));
    EXPECT_EQ(pc::ConWhereX(), 9);
    EXPECT_EQ(pc::ConWhereY(), 12);
    EXPECT_EQ(CurrentAttr, attr_before);
}

INSTANTIATE_TEST_SUITE_P(Failures, ShellStraightBack,
                         ::testing::Values(StraightBackCase{"ComspecUnset", false, 0, 0},
                                           StraightBackCase{"ProgramNotFound", true, pc::dos::kFileNotFound, 1},
                                           StraightBackCase{"NotEnoughMemory", true, 8, 1}),
                         test_support::ByName);

TEST(Shell, WithAnsiOffTheLocalColourIsStillPutBack) {
    BootDoorScreen(WithComspec());
    DoorSession.AnsiEnabled = 0;
    CurrentAttr = 0x1E;
    pc::ConGotoXY(4, 4);
    SeenByTheProgram seen;
    InstallInterpreter(seen);
    ShellToDos();
    EXPECT_EQ(seen.first_attr, 0x07);
    EXPECT_EQ(CurrentAttr, 0x1E);
}

// The drive and directory: the door's DOS layer over a temporary host
// directory standing in for drive C:.
class ShellDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = scratch_.root();
        std::filesystem::create_directories(root_ / "WORK");
        std::filesystem::create_directories(root_ / "OTHER");
        pc::test::Options options = WithComspec();
        options.env["HALVEX_DRIVE_C"] = root_.string();
        BootDoorScreen(options);
        pc::DosSetDrive(2);
        ASSERT_EQ(pc::DosChDir("C:\\WORK"), 0) << "the DOS layer cannot enter " << (root_ / "WORK");
    }
    // A directory of its own: another run of the same test (another build
    // tree, a repeated run) must never share or remove it.
    test_support::ScratchDir scratch_{"halvex-shell"};
    std::filesystem::path root_;
};

TEST_F(ShellDirectory, TheNotedDirectoryIsTheCurrentOneAgainAfterTheShell) {
    pc::test::SetProgramRunner([](const std::string&, const std::string&) {
        pc::DosChDir("C:\\OTHER");  // the sysop wanders off
        return uint16_t{0};
    });
    ShellToDos();
    std::string directory;
    ASSERT_EQ(pc::DosGetCurDir(0, directory), 0);
    EXPECT_EQ(directory, "C:\\WORK");
    EXPECT_EQ(pc::DosGetDrive(), 2);
}

int exit_procs_run = 0;

TEST_F(ShellDirectory, ADirectoryRemovedDuringTheShellEndsTheDoorWithTheDosErrorThroughTheExitProcedures) {
    exit_procs_run = 0;
    const std::filesystem::path work = root_ / "WORK";
    pc::test::SetProgramRunner([work](const std::string&, const std::string&) {
        pc::DosChDir("C:\\");
        std::filesystem::remove_all(work);
        return uint16_t{0};
    });
    const int code = pc::test::Run([] {
        pc::AddExitProc([] { ++exit_procs_run; });
        ShellToDos();
        ADD_FAILURE() << "the door carried on in a directory that is gone";
    });
    EXPECT_EQ(code, pc::dos::kPathNotFound);
    EXPECT_EQ(exit_procs_run, 1);
}

}  // namespace
