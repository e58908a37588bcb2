// DoorInit from the command line to the first screen, and DoorExitProc on
// the ends of the program.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "door/io/dual_output.h"
#include "door/startup.h"
#include "platform/test/test_line.h"
#include "door/session/harness.h"
#include "support/by_name.h"
#include "support/scratch_dir.h"
#include "support/text.h"
#include "support/door_test.h"
#include "viewer/door_state.h"

namespace {

using test_support::ScratchDir;

// One empty 80-column screen row, the form in which ScreenRow results are compared here.
std::string Blank() { return std::string(80, ' '); }

// A scratch tree that plays drive D: env maps HALVEX_DRIVE_D to its root, so D:\door.cfg is the
// tree's door.cfg and D:\node1 its node1 directory. An empty door_sys writes no drop file at all,
// which suits a LOCAL start or the test of a missing file. Keep the object alive for the whole
// run, since the door reads from its tree.
struct Door {
    ScratchDir tree;
    std::map<std::string, std::string> env;
    explicit Door(const std::string& door_sys, const std::string& locked = "0") {
        tree.Write("door.cfg", "GAP\r\nD:\\node1\r\nHalvex BBS\r\n\r\n" + locked + "\r\n");
        if (!door_sys.empty()) tree.Write("node1/DOOR.SYS", door_sys);
        env["HALVEX_DRIVE_D"] = tree.root();
    }
};

std::string DoorSys(const std::string& port, const std::string& rate, const std::string& name) {
    return test_support::JoinLines({port,   rate,  "8",   "1", "N",  "Y", "Y",        "Y",    "Y",  name,
                                    "City", "555", "555", "",  "10", "1", "12/22/26", "1800", "30", "GR"},
                                   "\r\n");
}

TEST(DoorInit, LocalLogonBringsUpTheScreen) {
    Door door("");
    // The checks inside the body look at the running door, and those after the call at what its
    // exit left behind. The last argument is the sysop's typing, which answers the name prompt.
    SetupOutcome out = RunSetup(
        {"D:\\door.cfg", "LOCAL"}, door.env,
        [] {
            // Gives the clear screen something to remove, and the scrollback check below something
            // to find.
            pc::ConWriteText("left by the BBS");
            DoorInit();
            EXPECT_TRUE(pc::test::TakenOver());
            EXPECT_EQ(pc::test::ScreenRow(1), Blank());  // the whole screen cleared
            // The two rows are joined so that text on either one is enough.
            EXPECT_NE(pc::test::ScreenRow(24) + pc::test::ScreenRow(25), Blank() + Blank());  // status area drawn
            EXPECT_EQ(pc::ConWhereX(), 1);
            EXPECT_EQ(pc::ConWhereY(), 1);
            // From row 1, 30 line feeds would run past row 25 on a full screen, so stopping at 23
            // proves that scrolling spares the status rows.
            for (int i = 0; i < 30; ++i) pc::ConWriteChar('\n');
            EXPECT_EQ(pc::ConWhereY(), 23);  // the window ends at row 23
            EXPECT_EQ(CurrentAttr, 7);
            EXPECT_EQ(DoorSession.StartTime.Hour, 12);
            EXPECT_EQ(DoorSession.StartTime.Minute, 0);
            EXPECT_EQ(DoorSession.FirstName, "Jo");
            EXPECT_EQ(DoorSession.VideoSegment, 0xB800);
            EXPECT_FALSE(pc::test::LineOpened(1));
        },
        "Jo Smith\r");
    EXPECT_TRUE(out.returned);
    EXPECT_EQ(out.exit_code, 0);
    // What was written before the take-over stayed in the terminal's scrollback.
    EXPECT_EQ(out.messages.substr(0, 15), "left by the BBS");
    EXPECT_NE(out.messages.find(kSquare + " Please enter your name: Jo Smith"), std::string::npos);
    EXPECT_EQ(pc::test::ScreenRow(24), Blank());  // DoorExitProc blanked the status rows
    EXPECT_EQ(pc::test::ScreenRow(25), Blank());
}

TEST(DoorInit, FirstNameIsTheFirstWord) {
    // The first name is cut at the first blank without trimming, so a name that begins with a
    // blank gives an empty one.
    for (auto [name, first] : {std::pair<const char*, const char*>{"Dana Lee Whitfield", "Dana"},
                               {"Cher", "Cher"},
                               {" Leading Blank", ""}}) {
        Door door(DoorSys("COM0:", "0", name));
        RunSetup({"D:\\door.cfg"}, door.env, DoorInit);
        EXPECT_EQ(DoorSession.FirstName.str(), first) << name;
    }
}

TEST(DoorInit, MonochromeConsoleUsesSegmentB000) {
    // Booted by hand rather than through RunSetup, because the video mode has to be set in the
    // options; args then starts with the program's name. Mode 7 is the PC's monochrome text mode,
    // whose screen memory lies at B000 instead of B800.
    Door door(DoorSys("COM0:", "0", "Mono User"));
    pc::test::Options options;
    options.args = {"halvex-viewer", "D:\\door.cfg"};
    options.env = door.env;
    options.video_mode = 7;
    test_support::BootDoor({.options = options});
    pc::test::Run(DoorInit);
    EXPECT_EQ(DoorSession.VideoSegment, 0xB000);
}

TEST(DoorInit, RemoteSessionDrivesThePortAtTheLockedRate) {
    // A locked rate of 38400 overrides the 2400 of the drop file for the port, while a locked rate
    // of 0 lets the port run at 2400.
    for (auto [locked_text, bps] : {std::pair<const char*, uint32_t>{"38400", 38400}, {"0", 2400}}) {
        const char* locked = locked_text;  // lambdas cannot capture structured bindings everywhere
        uint32_t expect_bps = bps;
        Door door(DoorSys("COM1:", "2400", "Dana Whitfield"), locked);
        SetupOutcome out = RunSetup({"D:\\door.cfg"}, door.env, [&] {
            DoorInit();
            EXPECT_TRUE(pc::test::LineOpened(1));
            EXPECT_EQ(pc::test::LineFormat(1).bits_per_second, expect_bps) << locked;
            EXPECT_EQ(pc::test::LineFormat(1).data_bits, 8);
            EXPECT_EQ(pc::test::LineFormat(1).parity, 'N');
            EXPECT_EQ(DoorSession.BaudRate, 2400);  // the caller still counts as 2400
        });
        EXPECT_TRUE(out.returned) << out.messages;
        EXPECT_TRUE(pc::test::Dtr(1));  // the call is not hung up
    }
}

// The PC has four ports: a remote session on COM5-COM9 drives no line,
// and one line in the sysop's log says so; COM1-COM4 say nothing.
TEST(DoorInit, APortBeyondComFourIsNamedInTheLog) {
    for (const char* port : {"COM4:", "COM5:", "COM9:"}) {
        Door door(DoorSys(port, "2400", "Dana Whitfield"));
        SetupOutcome out = RunSetup({"D:\\door.cfg"}, door.env, [] { DoorInit(); });
        EXPECT_TRUE(out.returned) << out.messages;
        // The digit follows "COM", so "COM5:" gives "5".
        const std::string number(1, port[3]);
        const std::string line =
            "Drop file names COM" + number + ": the door drives COM1-COM4 only, so the caller cannot be reached on it";
        // Checks both directions at once: the line must be in the log for 5 and 9 and must be
        // missing for 4.
        EXPECT_EQ(out.messages.find(line) != std::string::npos, number != "4") << port << ": " << out.messages;
    }
}

// A drop file that names a port with a rate of 0 is a local session: its
// line is never opened, so a line that cannot be opened does not end it.
struct LocalWithAPortRow {
    const char* type;       // configuration line 1
    const char* file;       // the local logon's fixture
    std::size_t port_line;  // the line that names the port, counted from 1
    const char* port;
};

std::string RowName(const LocalWithAPortRow& row) { return row.type; }

class LocalSessionNamingAPort : public testing::TestWithParam<LocalWithAPortRow> {};

TEST_P(LocalSessionNamingAPort, RunsBesideALineThatCannotBeOpened) {
    const LocalWithAPortRow& row = GetParam();
    // Read as binary, so each line keeps its CR after getline has split at the LF.
    std::ifstream fixture(std::string(HALVEX_SOURCE_DIR) + "/tests/door/session/fixtures/local/" + row.file,
                          std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(fixture, line, '\n');) lines.push_back(line);
    // A missing fixture yields no lines and stops here, before the index below could run past the
    // end.
    ASSERT_GT(lines.size(), row.port_line);
    // The CR is put back because the loop below adds only the LF.
    lines[row.port_line - 1] = std::string(row.port) + "\r";
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\n";
    ScratchDir tree;
    tree.Write("door.cfg", std::string(row.type) + "\r\nD:\\node1\r\nHalvex BBS\r\n\r\n0\r\n");
    tree.Write(std::string("node1/") + row.file, bytes);
    SetupOutcome out = RunSetup({"D:\\door.cfg"}, {{"HALVEX_DRIVE_D", tree.root()}, {"HALVEX_COM1", "/dev/ttyS9"}}, [] {
        // Set before DoorInit, so that any attempt to open the line would fail and show up as an
        // ERROR in the log.
        pc::test::FailLineOpen(1, "cannot open /dev/ttyS9: No such file or directory");
        DoorInit();
        // Shows that the replaced line really was read as the port; otherwise the test would pass
        // without a port being named.
        EXPECT_EQ(DoorSession.ComPort, 1);
        EXPECT_EQ(DoorSession.BaudRate, 0);
        EXPECT_TRUE(pc::test::TakenOver());
    });
    EXPECT_TRUE(out.returned) << out.messages;
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.messages.find("ERROR"), std::string::npos) << out.messages;
    EXPECT_EQ(pc::test::LineOpens(1), 0);
}

// Each row gives the port in its own format's spelling: RBBS and WC write COM1, the other three a
// bare 1.
INSTANTIATE_TEST_SUITE_P(DoorInit, LocalSessionNamingAPort,
                         testing::Values(LocalWithAPortRow{"RBBS", "DORINFO1.DEF", 4, "COM1"},
                                         LocalWithAPortRow{"WC", "CALLINFO.BBS", 29, "COM1"},
                                         LocalWithAPortRow{"SF", "SFDOORS.DAT", 6, "1"},
                                         LocalWithAPortRow{"HALVEX", "halvex.sys", 12, "1"},
                                         LocalWithAPortRow{"WWIV", "CHAIN.TXT", 21, "1"}),
                         test_support::ByName);

TEST(DoorInit, ARemoteSessionsUnusableLineEndsItBeforeTheTakeOver) {
    Door door(DoorSys("COM1:", "2400", "Dana Whitfield"));
    door.env["HALVEX_COM1"] = "/dev/ttyS9";
    SetupOutcome out = RunSetup({"D:\\door.cfg"}, door.env, [] {
        pc::test::FailLineOpen(1, "cannot open /dev/ttyS9: No such file or directory");
        DoorInit();
    });
    // DoorInit ended the program itself, so the body never finished, yet the exit code is still 0.
    EXPECT_FALSE(out.returned);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_FALSE(pc::test::TakenOver());
    // The whole log is compared, so the error must be the only thing printed.
    EXPECT_EQ(out.messages,
              Line(kSquare + " ERROR: HALVEX_COM1=/dev/ttyS9: cannot open /dev/ttyS9: No such file or directory"));
}

TEST(DoorExit, RunsOnceAndSendsTheColourResetOnce) {
    Door door(DoorSys("COM1:", "2400", "Dana Whitfield"));
    SetupOutcome out = RunSetup({"D:\\door.cfg"}, door.env, [] {
        DoorInit();
        // Takes away what DoorInit sent, so that a reset found later can only come from the exit.
        pc::test::TakeCallerReceived(1);
        // Ends the program from inside the body, which brings DoorExitProc in by way of the exit.
        pc::Halt(0);
    });
    EXPECT_EQ(out.exit_code, 0);
    std::string reset = AnsiColorCode(7).str();
    pc::Delay(50);  // lets the UART hand its last bytes to the line
    std::string sent = pc::test::CallerReceived(1);
    EXPECT_NE(sent.find(reset), std::string::npos);
    DoorExitProc();  // a second call does nothing
    // Gives bytes from the second call time to arrive; without the wait the comparison could pass
    // too early.
    pc::Delay(50);
    EXPECT_EQ(pc::test::CallerReceived(1), sent);
    EXPECT_EQ(pc::ConWhereX(), 1);
    EXPECT_EQ(pc::ConWhereY(), 1);  // column 1, row 24: the top of the status window
    EXPECT_EQ(pc::test::ScreenRow(24), Blank());
    EXPECT_EQ(pc::test::ScreenAttr(1, 24), 7);
}

TEST(DoorExit, SetUpErrorLeavesThePortAloneAndBlanksTheStatusRows) {
    Door door("");  // no DOOR.SYS
    SetupOutcome out = RunSetup({"D:\\door.cfg"}, door.env, DoorInit);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.messages, Line(kSquare + " ERROR: D:\\NODE1\\DOOR.SYS not found!"));
    EXPECT_FALSE(pc::test::TakenOver());
    EXPECT_FALSE(pc::test::LineOpened(1));
    EXPECT_EQ(pc::test::ScreenRow(24), Blank());
    // The last cell of the status area, so the blanking has to reach its far corner with attribute
    // 7.
    EXPECT_EQ(pc::test::ScreenAttr(80, 25), 7);
}

}  // namespace
