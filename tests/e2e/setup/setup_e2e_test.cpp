// The real halvex-viewer from the command line to the first screen: every
// BBS type from a fixture drop file, every set-up error on standard error
// with exit code 0, and the ends a board or a hang-up causes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/scratch_dir.h"
#include "support/text.h"
#include "e2e/setup/setup_process.h"

namespace {

using test_support::ScratchDir;

using test_support::JoinLines;

using e2e_setup::DoorRun;
using e2e_setup::Launch;
using e2e_setup::Utf8;

// Doors are started with a scratch tree as their working directory, so the fixtures are reached
// through the source directory and not by a path relative to the test.
const std::string kFixtures = std::string(HALVEX_SOURCE_DIR) + "/tests/door/session/fixtures";
const std::string kTitle = "Halvex Online ANSI Viewer v3.3";

std::string Config(const std::string& type, const std::string& drop_dir, const std::string& locked = "0") {
    return type + "\r\n" + drop_dir + "\r\nHalvex Test BBS\r\n\r\n" + locked + "\r\n";
}

// One board type run against one fixture directory. The type decides which drop file is read, so a
// directory can serve several rows: synchronet appears under GAP, RBBS, WC, HALVEX and DOOR32.
struct RemoteCase {
    const char* type;
    const char* dir;
    // Set to "fd:3,raw" for the run. The wildcat and spitfire rows use the second port's variable,
    // the others the first's.
    const char* com_variable;
    // Either the title or the refusal of a caller without ANSI. Both depend on the drop file and
    // not on the board: the wwiv directory is refused when read as GAP but reaches the title when
    // read as WWIV.
    const char* first_screen;  // what the caller sees first
};

TEST(SetupE2E, EveryBbsTypeStartsARemoteSession) {
    const RemoteCase cases[] = {
        {"GAP", "synchronet", "HALVEX_COM1", "Halvex Online ANSI Viewer v3.3"},
        {"GAP", "mystic", "HALVEX_COM1", "Halvex Online ANSI Viewer v3.3"},
        {"GAP", "enigma", "HALVEX_COM1", "Halvex Online ANSI Viewer v3.3"},
        {"GAP", "talisman", "HALVEX_COM1", "Halvex Online ANSI Viewer v3.3"},
        {"GAP", "wwiv", "HALVEX_COM1", "This door requires ANSI graphics, ZEROCOOL."},
        {"RBBS", "synchronet", "HALVEX_COM1", "Halvex Online ANSI Viewer v3.3"},
        {"RBBS", "enigma", "HALVEX_COM1", "This door requires ANSI graphics, Mo."},
        {"WWIV", "wwiv", "HALVEX_COM1", "Halvex Online ANSI Viewer v3.3"},
        {"WC", "synchronet", "HALVEX_COM1", "Halvex Online ANSI Viewer v3.3"},
        {"WC", "wildcat", "HALVEX_COM2", "Halvex Online ANSI Viewer v3.3"},
        {"SF", "spitfire", "HALVEX_COM2", "Halvex Online ANSI Viewer v3.3"},
        {"HALVEX", "synchronet", "HALVEX_COM1", "Halvex Online ANSI Viewer v3.3"},
        {"PCB", "pcboard", "HALVEX_COM1", "Halvex Online ANSI Viewer v3.3"},
        {"DOOR32", "synchronet", "HALVEX_COM1", "Halvex Online ANSI Viewer v3.3"},  // wired by the sysop
    };
    for (const RemoteCase& c : cases) {
        std::string label = std::string(c.type) + " " + c.dir;
        // A new tree for each row, so no door.cfg carries over. It is declared before the door and
        // is therefore destroyed after it, which keeps the working directory in place while the
        // door runs.
        ScratchDir tree;
        tree.Write("door.cfg", Config(c.type, kFixtures + "/" + c.dir));
        Launch launch;
        launch.words = {"door.cfg"};
        launch.cwd = tree.root();
        // The caller's end is a socket that the door inherits as descriptor 3, which is the number
        // the variable on the next line has to name.
        launch.caller_socket = true;
        launch.env[c.com_variable] = "fd:3,raw";
        DoorRun door(launch);
        // Fatal, so that the pid is not signalled below when there is no process behind it.
        ASSERT_TRUE(door.Started());
        EXPECT_TRUE(door.CallerSees(c.first_screen)) << label << ": " << door.Stderr();
        // The session would go on waiting for the caller, so the test ends it once the first
        // screen has been seen.
        kill(door.pid(), SIGTERM);
        EXPECT_EQ(door.Wait(), 0) << label;
        // An exit code of 0 does not prove a good start, because set-up errors end with 0 as well.
        // Standard error is read after Wait, when the door can add nothing more to it.
        EXPECT_EQ(door.Stderr().find("ERROR"), std::string::npos) << label << door.Stderr();
    }
}

// No HALVEX_COM variable is set in this launch. What leads the door to the socket is the "3" on
// the second line of DOOR32.SYS, below the comm type, so seeing the title proves that the handle
// was taken from the drop file.
TEST(SetupE2E, Door32NamesTheHandedOverSocket) {
    for (const std::string comm_type : {"2", "0"}) {  // 0 with a live socket: WWIV and Talisman
        ScratchDir tree;
        tree.Write("door.cfg", Config("DOOR32", tree.Path("node")));
        tree.Write("node/DOOR32.SYS",
                   JoinLines({comm_type, "3", "0", "Synchronet 3.22", "7", "Ravi Ananth", "RAVI", "20", "90", "1", "2"},
                             "\n"));
        Launch launch;
        launch.words = {"door.cfg"};
        launch.cwd = tree.root();
        launch.caller_socket = true;
        DoorRun door(launch);
        EXPECT_TRUE(door.CallerSees(kTitle)) << comm_type << door.Stderr();
        // A hang-up is an orderly end too and gives 0, like the SIGTERM used elsewhere.
        kill(door.pid(), SIGHUP);
        EXPECT_EQ(door.Wait(), 0);
    }
}

// With neither a caller socket nor a port variable the session has to run on the pseudo-terminal.
// The DOOR32 row uses the same synchronet fixture that the remote test wires through HALVEX_COM1,
// so the missing wiring alone makes it a console session.
TEST(SetupE2E, LocalCallersAppearOnTheSysopScreen) {
    struct Case {
        const char* type;
        const char* dir;
        const char* name;
    };
    for (const Case& c : {Case{"GAP", "local", "Sysop"}, Case{"DOOR32", "synchronet", "Dana Whitfield"},
                          Case{"PCB", "local", "THE SYSOP"}}) {
        ScratchDir tree;
        tree.Write("door.cfg", Config(c.type, kFixtures + "/" + c.dir));
        Launch launch;
        launch.words = {"door.cfg"};
        launch.cwd = tree.root();
        launch.pty_console = true;
        DoorRun door(launch);
        // The name comes from the drop file, so it shows that the file was read as well as that
        // the screen came up.
        EXPECT_TRUE(door.TerminalSees(c.name)) << c.type << " " << c.dir;
        kill(door.pid(), SIGTERM);
        EXPECT_EQ(door.Wait(), 0);
    }
}

// A board's local logon names the port it would use, with a rate of 0: the
// door runs at the console and never opens that line, even where
// HALVEX_COM1 names one that cannot be opened. For a remote caller the same
// line is a set-up error, before the screen is taken over.
TEST(SetupE2E, AnUnusableLineEndsARemoteSessionOnly) {
    for (const std::string rate : {"0 BAUD,N,8,1", "2400 BAUD,N,8,1"}) {
        // The first character is enough to tell these two rates apart: "0 BAUD,N,8,1" is local,
        // "2400 BAUD,N,8,1" is remote.
        const bool local = rate[0] == '0';
        ScratchDir tree;
        tree.Write("door.cfg", Config("RBBS", "node"));
        tree.Write("node/DORINFO1.DEF", JoinLines({"Halvex BBS", "The", "Sysop", "COM1", rate, "0", "Local", "Sysop",
                                                   "Home", "1", "255", "999"},
                                                  "\r\n"));
        Launch launch;
        launch.words = {"door.cfg"};
        launch.cwd = tree.root();
        launch.pty_console = true;
        launch.env["HALVEX_COM1"] = "/nonexistent/ttyS0";
        DoorRun door(launch);
        // The local session has to be ended by a signal. The remote one gets none, because it must
        // end by itself on the error, and Wait below covers both.
        if (local) {
            EXPECT_TRUE(door.TerminalSees("Local Sysop")) << door.TerminalBytes() << door.Stderr();
            kill(door.pid(), SIGTERM);
        }
        EXPECT_EQ(door.Wait(), 0) << rate;
        // The message names the variable with its value and then the path that failed. Utf8 turns
        // the CP437 square into the form in which the terminal receives it.
        const std::string error = Utf8("\xFE ERROR: HALVEX_COM1=/nonexistent/ttyS0: cannot open /nonexistent/ttyS0");
        if (local) {
            EXPECT_EQ(door.TerminalBytes().find("ERROR"), std::string::npos) << door.TerminalBytes();
        } else {
            EXPECT_TRUE(door.TerminalSees(error, 2000)) << door.TerminalBytes();
            // ESC[?1049h switches a terminal to its alternate screen. An error printed after it
            // would vanish when the normal screen came back, so its absence shows that the message
            // stays where the user can read it.
            EXPECT_EQ(door.TerminalBytes().find("\x1b[?1049h"), std::string::npos) << "taken over before the error";
        }
    }
}

// Neither the type "anything" nor the directory "/nowhere" could serve a normal start; an unknown
// type is a set-up error in the table below. Reaching the name prompt shows that the word "local"
// makes the door do without both.
TEST(SetupE2E, LocalLogonAtTheConsole) {
    ScratchDir tree;
    tree.Write("door.cfg", Config("anything", "/nowhere"));
    Launch launch;
    launch.words = {"door.cfg", "local"};
    launch.cwd = tree.root();
    launch.pty_console = true;
    DoorRun door(launch);
    ASSERT_TRUE(door.TerminalSees(Utf8("\xFE Please enter your name: ")));
    // The terminal has not been taken over for the dialogue.
    EXPECT_EQ(door.TerminalBytes().find("\x1b[?1049h"), std::string::npos);
}

// One failing start: the files to lay out, the command line and the exact line expected on
// standard error.
struct ErrorCase {
    const char* label;
    // Entries such as "node/x" are there to make the directory exist, so that the row tests a
    // missing drop file and not a missing directory.
    std::map<std::string, std::string> files;  // relative path -> bytes
    std::vector<std::string> words;
    std::string message;  // CP437, "\xFE" for the square
    std::map<std::string, std::string> env = {};
};

std::string DoorSysLines(const std::string& port, const std::string& rate) {
    return JoinLines({port, rate, "8", "1", "N", "Y", "Y", "Y", "Y", "Name", "City", "555", "555", "", "10"}, "\r\n");
}

// Lines of 100,000 characters: each is skipped whole, so line 11 is still line 11.
std::string HugeLines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += std::string(100'000, static_cast<char>('a' + i)) + "\r\n";
    return out;
}

// The messages are compared literally, including the differences between board types in wording
// and in the closing "!". The directory is configured as "node" but reported in DOS form as NODE\.
// Two rows write their drop file in lower case (dorinfo1.def, door32.sys) and expect an error
// about its contents, so the lookup must ignore case.
TEST(SetupE2E, EverySetupErrorOnStandardErrorWithExitZero) {
    const std::string cfg_path = "node";
    // clang-format off
    const std::vector<ErrorCase> cases = {
        {"no words", {}, {}, "\xFE ERROR: Config file name not specified on command line!"},
        {"config missing", {}, {"none.cfg"}, "\xFE ERROR: Unable to open file 'none.cfg'!"},
        {"config a directory", {{"dir/x", ""}}, {"dir"}, "\xFE ERROR: Unable to open file 'dir'!"},
        {"line 5 a word", {{"door.cfg", "GAP\r\nnode\r\nBBS\r\n\r\nfast\r\n"}}, {"door.cfg"},
         "\xFE Error in configuration file 'door.cfg'!"},
        {"unknown type", {{"door.cfg", "Maximus\r\nnode\r\n"}}, {"door.cfg"},
         "\xFE Error in configuration--invalid BBS type 'MAXIMUS'!"},
        {"empty config", {{"door.cfg", ""}}, {"door.cfg"}, "\xFE Error in configuration--invalid BBS type ''!"},
        {"truncated config", {{"door.cfg", "GA"}}, {"door.cfg"}, "\xFE Error in configuration--invalid BBS type 'GA'!"},
        {"DOOR.SYS missing", {{"door.cfg", Config("GAP", "node")}, {"node/x", ""}}, {"door.cfg"},
         "\xFE ERROR: NODE\\DOOR.SYS not found!"},
        {"DOOR.SYS a word for the rate", {{"door.cfg", Config("GAP", "node")}, {"node/DOOR.SYS", DoorSysLines("COM1:", "fast")}},
         {"door.cfg"}, "\xFE ERROR: Could not read from file: NODE\\DOOR.SYS"},
        {"DORINFO1.DEF missing", {{"door.cfg", Config("RBBS", "node")}, {"node/x", ""}}, {"door.cfg"},
         "\xFE ERROR: NODE\\DORINFO1.DEF not found!"},
        {"DORINFO1.DEF rate without blank",
         {{"door.cfg", Config("RBBS", "node")}, {"node/dorinfo1.def", "B\r\nS\r\nO\r\nCOM1\r\n2400BAUD,N,8,1\r\n"}},
         {"door.cfg"}, "\xFE ERROR reading from file: NODE\\DORINFO1.DEF"},
        {"CHAIN.TXT missing", {{"door.cfg", Config("WWIV", "node")}, {"node/x", ""}}, {"door.cfg"},
         "\xFE ERROR: NODE\\CHAIN.TXT not found!"},
        {"CALLINFO.BBS missing", {{"door.cfg", Config("WC", "node")}, {"node/x", ""}}, {"door.cfg"},
         "\xFE ERROR: NODE\\CALLINFO.BBS not found!"},
        {"SFDOORS.DAT missing", {{"door.cfg", Config("SF", "node")}, {"node/x", ""}}, {"door.cfg"},
         "\xFE ERROR: NODE\\SFDOORS.DAT not found!"},
        {"SFDOORS.DAT garbage", {{"door.cfg", Config("SF", "node")}, {"node/SFDOORS.DAT", "1\r\nN\r\n\r\n\r\n\x01garbage\x02\r\n"}},
         {"door.cfg"}, "\xFE ERROR reading from file: NODE\\SFDOORS.DAT!"},
        {"HALVEX.SYS missing", {{"door.cfg", Config("HALVEX", "node")}, {"node/x", ""}}, {"door.cfg"},
         "\xFE ERROR: NODE\\HALVEX.SYS not found!"},
        {"PCBOARD.SYS missing", {{"door.cfg", Config("PCB", "node")}, {"node/USERS", std::string(400, ' ')}}, {"door.cfg"},
         "\xFE ERROR: NODE\\PCBOARD.SYS not found!"},
        {"USERS missing", {{"door.cfg", Config("PCB", "node")}, {"node/PCBOARD.SYS", std::string(128, ' ')}}, {"door.cfg"},
         "\xFE ERROR: NODE\\USERS not found!"},
        {"PCBOARD.SYS truncated",
         {{"door.cfg", Config("PCB", "node")}, {"node/PCBOARD.SYS", std::string(100, ' ')}, {"node/USERS", std::string(400, ' ')}},
         {"door.cfg"}, "\xFE ERROR reading from file: NODE\\PCBOARD.SYS!"},
        {"USERS record past the end",
         {{"door.cfg", Config("PCB", "node")}, {"node/PCBOARD.SYS", std::string(128, ' ')}, {"node/USERS", std::string(400, ' ')}},
         {"door.cfg"}, "\xFE ERROR reading from file: NODE\\USERS!"},
        {"DOOR32.SYS missing", {{"door.cfg", Config("DOOR32", "node")}, {"node/x", ""}}, {"door.cfg"},
         "\xFE ERROR: NODE\\DOOR32.SYS not found!"},
        {"DOOR32.SYS with no live line",
         {{"door.cfg", Config("DOOR32", "node")},
          {"node/door32.sys", JoinLines({"2", "-1", "0", "B", "1", "N", "n", "1", "2", "1", "1"}, "\n")}},
         {"door.cfg"}, "\xFE ERROR: No line for the caller found in NODE\\DOOR32.SYS!"},
        {"drop file with 100,000-character lines",
         {{"door.cfg", Config("WWIV", "node")}, {"node/CHAIN.TXT", HugeLines(10) + "high\r\n"}},
         {"door.cfg"}, "\xFE ERROR reading from file: NODE\\CHAIN.TXT!"},
    };
    // clang-format on
    for (const ErrorCase& c : cases) {
        ScratchDir tree;
        for (const auto& [path, bytes] : c.files) tree.Write(path, bytes);
        Launch launch;
        launch.words = c.words;
        launch.cwd = tree.root();
        launch.env = c.env;
        DoorRun door(launch);
        // No signal is sent: each of these starts has to end by itself.
        int code = door.Wait();
        EXPECT_EQ(code, 0) << c.label;
        std::string err = door.Stderr();
        std::string want = Utf8(c.message);
        // Requiring the line end right after the text makes extra characters fail. A "!" added to
        // "Could not read from file: NODE\DOOR.SYS" would not match, for example. LF and CR LF are
        // both accepted.
        bool found = err.find(want + "\n") != std::string::npos || err.find(want + "\r\n") != std::string::npos;
        EXPECT_TRUE(found) << c.label << ": stderr was [" << err << "]";
        EXPECT_EQ(std::count(err.begin(), err.end(), '\a'), 2) << c.label;  // the two beeps
    }
}

// The file is there but the door may not read it. Run as root, the door
// goes without root's power to read any file, as a door run by an ordinary
// user does.
TEST(SetupE2E, UnreadableConfigFile) {
    ScratchDir tree;
    tree.Write("door.cfg", Config("GAP", "node"));
    // Done after the write, so the file exists with its contents and the missing permission is the
    // one reason left for the failure.
    chmod(tree.Path("door.cfg").c_str(), 0);
    Launch launch;
    launch.words = {"door.cfg"};
    launch.cwd = tree.root();
    launch.without_root_file_access = true;
    DoorRun door(launch);
    const int code = door.Wait();
    // This code comes from the launch helper and not from the door. It is checked first so that a
    // machine where the privilege cannot be dropped is reported as such and not as a wrong exit
    // code.
    ASSERT_NE(code, test_support::DoorProcess::kCannotDropFileAccess) << "root's file access could not be dropped";
    EXPECT_EQ(code, 0);
    EXPECT_NE(door.Stderr().find(Utf8("\xFE ERROR: Unable to open file 'door.cfg'!")), std::string::npos)
        << door.Stderr();
}

TEST(SetupE2E, SetupErrorOnTheTerminalLeavesTheScreenAsFound) {
    ScratchDir tree;
    tree.Write("door.cfg", Config("GAP", "node"));
    // An empty directory, so the door gets as far as looking for DOOR.SYS and fails there.
    tree.Mkdir("node");
    Launch launch;
    launch.words = {"door.cfg"};
    launch.cwd = tree.root();
    launch.pty_console = true;
    DoorRun door(launch);
    EXPECT_EQ(door.Wait(), 0);
    // The door has already ended here, but its last output may still be passing through the
    // terminal, hence a wait with a limit instead of a single look.
    EXPECT_TRUE(door.TerminalSees(Utf8("\xFE ERROR: NODE\\DOOR.SYS not found!"), 2000)) << door.TerminalBytes();
    EXPECT_EQ(door.TerminalBytes().find("\x1b[?1049h"), std::string::npos);  // never taken over
    EXPECT_TRUE(door.TerminalRestored());
}

TEST(SetupE2E, SignalsEndTheDoorWithTheTerminalRestored) {
    struct Case {
        int signal;
        int exit_code;
    };
    // A crash signal gives no exit procedure a chance, but the terminal is
    // still put back and the process ends by that signal.
    for (const Case& c : {Case{SIGTERM, 0}, Case{SIGHUP, 0}, Case{SIGINT, 255}, Case{SIGSEGV, 128 + SIGSEGV}}) {
        ScratchDir tree;
        tree.Write("door.cfg", Config("GAP", kFixtures + "/local"));
        Launch launch;
        launch.words = {"door.cfg"};
        launch.cwd = tree.root();
        launch.pty_console = true;
        DoorRun door(launch);
        // The signal must not come before the takeover, or there would be nothing to restore and
        // the check for ESC[?1049l would wait in vain. Both waits are fatal for that reason.
        ASSERT_TRUE(door.TerminalSees("\x1b[?1049h")) << "the door took the terminal over";
        ASSERT_TRUE(door.TerminalSees("Sysop"));
        kill(door.pid(), c.signal);
        EXPECT_EQ(door.Wait(), c.exit_code) << strsignal(c.signal);
        // The door's last bytes may still be on their way from the terminal
        // when its end has been seen.
        EXPECT_TRUE(door.TerminalSees("\x1b[?1049l", 5000)) << strsignal(c.signal);
        std::string bytes = door.TerminalBytes();
        // The last switch back must follow the last takeover, so the terminal ends on its normal
        // screen. rfind returns npos, the largest value, for a sequence that is absent, so this
        // comparison relies on the check above having found ESC[?1049l.
        EXPECT_GT(bytes.rfind("\x1b[?1049l"), bytes.rfind("\x1b[?1049h"));
        EXPECT_TRUE(door.TerminalRestored()) << strsignal(c.signal);
    }
}

}  // namespace
