// The drop-file readers: fixtures written as today's boards write them, the
// formats' edge cases, and every message of the reader frame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "door/session/config.h"
#include "door/session/dropfiles.h"
#include "platform/test/test_line.h"
#include "door/session/harness.h"
#include "support/scratch_dir.h"
#include "support/text.h"
#include "support/door_test.h"
#include "viewer/door_state.h"

namespace {

using test_support::ScratchDir;

// HALVEX_SOURCE_DIR must reach the compiler as a quoted string. The directory serves as the whole
// of drive D:, so a fixture directory "mystic" below it is the drop path D:\mystic.
const std::string kFixtures = std::string(HALVEX_SOURCE_DIR) + "/tests/door/session/fixtures";

// The rows fill this by position, so the order of the members is part of every table row. The
// three strings come first, then security, minutes, ANSI, rate and port. A rate and a port that
// are both 0 stand for a caller with no serial line, as in the "local" rows.
struct Expected {
    std::string name, city, phone;
    int16_t security;
    int16_t minutes;
    uint8_t ansi;
    int32_t baud;
    int16_t port;
};

struct FixtureCase {
    const char* type;
    const char* dir;
    Expected want;
};

// Runs the door's configuration with BBS type `type` and the drop path
// D:\<dir>, drive D: being `root`.
SetupOutcome RunType(const std::string& root, const std::string& type, const std::string& drop_path,
                     std::map<std::string, std::string> env = {}) {
    // The configuration gets a directory of its own, mounted as drive E:, so nothing is written
    // below the drop-file root; that root may be the fixture tree in the sources.
    ScratchDir cfg;
    // The first line picks the reader and the second is the drop path, handed over exactly as the
    // test spelled it: small letters and a missing final backslash reach the door unchanged.
    cfg.Write("door.cfg", type + "\r\n" + drop_path + "\r\nHalvex BBS\r\n\r\n0\r\n");
    // Assigned with [] after the caller's map was copied in, so these two drives win over entries
    // of the same name in env.
    env["HALVEX_DRIVE_D"] = root;
    env["HALVEX_DRIVE_E"] = cfg.root();
    return RunSetup({"E:\\DOOR.CFG"}, env, ReadDoorConfig);
}

// Compares the global session with the wanted values, so it has to run after the door's run and
// before the next one fills the session again. EXPECT rather than ASSERT lets one wrong field be
// reported together with the others.
void ExpectSession(const Expected& want, const std::string& label) {
    EXPECT_EQ(DoorSession.UserName.str(), want.name) << label;
    EXPECT_EQ(DoorSession.UserCity.str(), want.city) << label;
    EXPECT_EQ(DoorSession.UserPhone.str(), want.phone) << label;
    EXPECT_EQ(DoorSession.SecurityLevel, want.security) << label;
    EXPECT_EQ(DoorSession.MinutesLeft, want.minutes) << label;
    EXPECT_EQ(DoorSession.AnsiEnabled, want.ansi) << label;
    EXPECT_EQ(DoorSession.BaudRate, want.baud) << label;
    EXPECT_EQ(DoorSession.ComPort, want.port) << label;
}

TEST(DropFixtures, EveryBoardsFileSetsUpTheCaller) {
    // Text is wanted just as the format carries it: the WWIV board's DOOR.SYS keeps the blanks
    // after "Seattle, WA   ", and a format that yields no city or phone wants "". The same board
    // differs by format too: its DOOR.SYS gives ZEROCOOL without ANSI, its DORINFO1.DEF gives JACK
    // CARVER with ANSI.
    const FixtureCase cases[] = {
        {"GAP", "synchronet", {"Dana Whitfield", "Portland, OR", "503-555-0142", 60, 47, 1, 38400, 1}},
        {"GAP", "mystic", {"Ravi Ananth", "Leeds", "0113-555-0199", 20, 90, 1, 38400, 1}},
        {"GAP", "enigma", {"Mo Kallio", "Tampere", "358-555-0101", 30, 120, 1, 57600, 1}},
        {"GAP", "talisman", {"Ines Duarte", "Porto", "351-555-0150", 100, 15, 1, 38400, 1}},
        {"GAP", "wwiv", {"ZEROCOOL", "Seattle, WA   ", "206-555-0123", 50, 33, 0, 38400, 1}},
        {"GAP", "local", {"Sysop", "Home", "000-000-0000", 255, 999, 1, 0, 0}},
        {"RBBS", "synchronet", {"DANA WHITFIELD", "PORTLAND, OR", "", 60, 47, 1, 38400, 1}},
        {"RBBS", "mystic", {"Ravi Ananth", "Leeds", "", 20, 90, 1, 38400, 1}},
        {"RBBS", "wwiv", {"JACK CARVER", "SEATTLE, WA", "", 50, 33, 1, 38400, 1}},
        {"RBBS", "enigma", {"Mo Mo Kallio", "Tampere", "", 30, 120, 0, 57600, 1}},  // ANSI written as 2
        {"RBBS", "local", {"Local Sysop", "Home", "", 255, 999, 1, 0, 0}},
        {"WWIV", "synchronet", {"Dana Whitfield", "", "", 60, 47, 1, 38400, 1}},
        {"WWIV", "wwiv", {"Jack Carver", "", "", 50, 33, 1, 38400, 1}},
        {"WWIV", "local", {"Local Sysop", "", "", 255, 90, 1, 0, 0}},
        {"WC", "synchronet", {"Dana Whitfield", "Portland, OR", "503-555-0142", 60, 47, 1, 38400, 1}},
        {"WC", "wildcat", {"ELLEN PARK", "BOULDER, CO", "303-555-0111", 40, 60, 1, 9600, 2}},
        {"WC", "local", {"Local Sysop", "Home", "000-000-0000", 255, 999, 0, 0, 0}},
        {"SF", "synchronet", {"Dana Whitfield", "", "", 60, 47, 1, 38400, 1}},
        {"SF", "spitfire", {"ELLEN PARK", "", "", 40, 60, 1, 14400, 2}},
        {"SF", "local", {"Local Sysop", "", "", 255, 999, 0, 0, 0}},
        {"HALVEX", "synchronet", {"Dana Whitfield", "", "", 60, 47, 1, 38400, 1}},
        {"HALVEX", "local", {"Local Sysop", "", "", 255, 999, 1, 0, 0}},
        {"PCB", "pcboard", {"DANA WHITFIELD", "Portland, OR", "503-555-0142", 200, 47, 1, 38400, 1}},
        {"PCB", "local", {"THE SYSOP", "Sysopville", "000-000-0000", 110, 999, 1, 0, 0}},
        {"DOOR32", "synchronet", {"Dana Whitfield", "", "", 60, 47, 1, 0, 0}},  // stdio door: 0 / -1
        {"DOOR32", "talisman", {"Ines Duarte", "", "", 100, 15, 1, 0, 0}},
        {"DOOR32", "local", {"Local Sysop", "", "", 255, 999, 0, 0, 0}},
    };
    for (const FixtureCase& c : cases) {
        std::string label = std::string(c.type) + " " + c.dir;
        SetupOutcome out = RunType(kFixtures, c.type, std::string("D:\\") + c.dir);
        EXPECT_TRUE(out.returned) << label << ": " << out.messages;
        // A set-up that succeeds prints nothing, so one stray line fails the row even when the
        // fields came out right.
        EXPECT_EQ(out.messages, "") << label;
        ExpectSession(c.want, label);
    }
}

// The same DOOR.SYS, DORINFO1.DEF and CHAIN.TXT with CR LF and with LF alone
// give the same session.
TEST(DropFixtures, UnixAndDosLineEndsGiveTheSameSession) {
    // PCB has no place in this list: its files are fixed-width records without line ends. Each
    // type named here has both a "synchronet" and a "local" fixture, which covers a caller at the
    // board and one at the keyboard.
    for (const char* type : {"GAP", "RBBS", "WWIV", "WC", "SF", "HALVEX", "DOOR32"}) {
        for (const char* dir : {"synchronet", "local"}) {
            std::string label = std::string(type) + " " + dir;
            SetupOutcome lf = RunType(kFixtures, type, std::string("D:\\") + dir);
            // A copy, because the second run writes the same global session and would otherwise be
            // compared with itself.
            DoorSessionRecord from_lf = DoorSession;
            // Rewrite every file of the fixture with CR LF.
            ScratchDir tree;
            std::string name;
            for (const auto& entry : std::filesystem::directory_iterator(kFixtures + "/" + dir)) {
                std::string bytes = test_support::ReadFile(entry.path());
                std::string converted;
                // Decided once for the whole file: one that holds any CR is copied byte for byte,
                // so no line ends in CR CR LF. A file with LF alone turns "a\nb" into "a\r\nb".
                bool has_cr = bytes.find('\r') != std::string::npos;
                for (char ch : bytes) {
                    if (ch == '\n' && !has_cr) converted += '\r';
                    converted += ch;
                }
                tree.Write(std::string(dir) + "/" + entry.path().filename().string(), converted);
            }
            SetupOutcome crlf = RunType(tree.root(), type, std::string("D:\\") + dir);
            // Only sameness is asked for here; that these fixtures are accepted at all is the
            // business of EveryBoardsFileSetsUpTheCaller.
            EXPECT_EQ(lf.returned, crlf.returned) << label;
            EXPECT_EQ(DoorSession.UserName, from_lf.UserName) << label;
            EXPECT_EQ(DoorSession.MinutesLeft, from_lf.MinutesLeft) << label;
            EXPECT_EQ(DoorSession.BaudRate, from_lf.BaudRate) << label;
            EXPECT_EQ(DoorSession.SecurityLevel, from_lf.SecurityLevel) << label;
            EXPECT_EQ(DoorSession.AnsiEnabled, from_lf.AnsiEnabled) << label;
            EXPECT_EQ(DoorSession.ComPort, from_lf.ComPort) << label;
        }
    }
}

// The wanted read error is the square, read_error_head, the directory in capitals and
// read_error_tail, in that order. Head and tail vary by row because the DOOR.SYS reader has
// wording of its own, "Could not read from file: ", and ends without the exclamation mark the
// others mostly carry.
struct MessageCase {
    const char* type;
    const char* file;     // the drop file's name as a board writes it
    const char* missing;  // message tail when it is missing
    const char* read_error_head;
    const char* read_error_tail;
    std::string bad;  // contents that make a read fail
};

// Each `bad` text is good up to a number and then has something that is not one. DOOR.SYS names
// COM2: and so has its rate read, which is "fast"; DORINFO1.DEF lacks the blank after 2400;
// DOOR32.SYS already fails on its first line. The lines before that point must stay, or the reader
// would stop elsewhere or not at all.
const MessageCase kMessageCases[] = {
    {"GAP", "DOOR.SYS", "DOOR.SYS not found!", " ERROR: Could not read from file: ", "DOOR.SYS", "COM2:\r\nfast\r\n"},
    {"RBBS", "DORINFO1.DEF", "DORINFO1.DEF not found!", " ERROR reading from file: ", "DORINFO1.DEF",
     "B\r\nS\r\nO\r\nCOM1\r\n2400BAUD,N,8,1\r\n"},
    {"WWIV", "CHAIN.TXT", "CHAIN.TXT not found!", " ERROR reading from file: ", "CHAIN.TXT!",
     "1\r\nA\r\nN\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nhigh\r\n"},
    {"WC", "CALLINFO.BBS", "CALLINFO.BBS not found!", " ERROR reading from file: ", "CALLINFO.BBS!",
     "Name\r\n3\r\nCity\r\nlevel\r\n"},
    {"SF", "SFDOORS.DAT", "SFDOORS.DAT not found!", " ERROR reading from file: ", "SFDOORS.DAT!",
     "1\r\nName\r\n\r\n\r\nfast\r\n"},
    {"HALVEX", "HALVEX.SYS", "HALVEX.SYS not found!", " ERROR reading from file: ", "HALVEX.SYS!",
     "1\r\nName\r\nx\r\nhigh\r\n"},
    {"DOOR32", "DOOR32.SYS", "DOOR32.SYS not found!", " ERROR reading from file: ", "DOOR32.SYS!", "telnet\r\n"},
};

TEST(DropMessages, MissingFileAndReadErrorsWithThePathInCapitals) {
    for (const MessageCase& c : kMessageCases) {
        ScratchDir tree;
        // The directory exists and is empty, so what is missing is the drop file and not the path
        // to it.
        tree.Mkdir("bbs/node1");
        // Given in small letters and without a final backslash; the message wanted below has
        // capitals and the backslash, so both are supplied by the door.
        SetupOutcome missing = RunType(tree.root(), c.type, "d:\\bbs\\node1");
        EXPECT_EQ(missing.messages, Line(kSquare + " ERROR: D:\\BBS\\NODE1\\" + c.missing)) << c.type;
        // A set-up that stops on an error still ends with exit code 0, the same as one that runs
        // through. SetupOutcome starts at -1, so the 0 did come from the run.
        EXPECT_EQ(missing.exit_code, 0);
        EXPECT_EQ(missing.beeps, 2);

        // The same tree is used again, now with the file in it, so the second run differs from the
        // first by the file alone.
        tree.Write(std::string("bbs/node1/") + c.file, c.bad);
        SetupOutcome bad = RunType(tree.root(), c.type, "d:\\bbs\\node1");
        EXPECT_EQ(bad.messages, Line(kSquare + c.read_error_head + "D:\\BBS\\NODE1\\" + c.read_error_tail)) << c.type;
        EXPECT_EQ(bad.exit_code, 0);
        // With exit code 0 in both cases, this flag is what shows that the reader halted and did
        // not go on with half a session.
        EXPECT_FALSE(bad.returned);
    }
}

TEST(DropMessages, DropFileThatIsADirectoryIsNotFound) {
    for (const MessageCase& c : kMessageCases) {
        ScratchDir tree;
        // Makes a directory that bears the drop file's name. A name that exists is therefore not
        // enough for the reader: it must be a file, or the "not found" message comes, not a read
        // error.
        tree.Mkdir(std::string("drop/") + c.file);
        SetupOutcome out = RunType(tree.root(), c.type, "D:\\drop\\");
        EXPECT_EQ(out.messages, Line(kSquare + " ERROR: D:\\DROP\\" + c.missing)) << c.type;
    }
}

TEST(DropMessages, OpenFailingAfterTheTestSucceeded) {
    // Another door holds the file with read/write access: the existence test
    // (deny none) passes, the reader's compatibility-mode open does not.
    ScratchDir tree;
    tree.Write("drop/DOOR.SYS", "COM0:\r\n");
    // Booted by hand and not through RunSetup, which boots and runs in one go: the holder's handle
    // has to be opened after the boot and before the reader starts.
    test_support::BootDoor({.drive_d = tree.root()});
    uint16_t holder = 0;
    // ASSERT, since without the holder the reader's open would succeed and the checks below would
    // be about another case.
    ASSERT_EQ(pc::DosOpen("D:\\DROP\\DOOR.SYS", 0x42, holder), 0);
    DoorSession.DropPath = "D:\\drop\\";
    int code = pc::test::Run(ReadDoorSys);
    EXPECT_EQ(code, 0);
    // The two blanks after "file:" belong to the message.
    EXPECT_EQ(pc::test::PlainOutput(), Line(kSquare + " ERROR opening file:  D:\\DROP\\DOOR.SYS!"));
}

TEST(DropMessages, GarbageAndHugeLinesNeverCrash) {
    std::string garbage;
    // The same bytes on each run. 7919 is odd, so any 256 steps in a row give every byte value
    // once (0, 239, 222, 205 ...), and 5000 steps bring NUL, CR, LF and the high bytes many times
    // over.
    for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<char>((i * 7919) % 256));
    for (const MessageCase& c : kMessageCases) {
        // The second input is one line of letters and one of digits, each 100,000 long: far beyond
        // the 255 characters of a name and beyond the range of any number field.
        for (const std::string& bytes : {garbage, std::string(100'000, 'A') + "\r\n" + std::string(100'000, '9')}) {
            ScratchDir tree;
            tree.Write(std::string("drop/") + c.file, bytes);
            SetupOutcome out = RunType(tree.root(), c.type, "D:\\drop");
            // Either outcome will do, a session or a message. What is asked for is a regular end,
            // output that begins with the message square if the reader stopped, and a name within
            // its length.
            EXPECT_EQ(out.exit_code, 0) << c.type;
            if (!out.returned) {
                EXPECT_EQ(out.messages.substr(0, 1), kSquare) << c.type;
            }
            EXPECT_LE(DoorSession.UserName.size(), 255u);
        }
    }
}

// Runs one reader on the bytes given as its drop file.
SetupOutcome RunReader(const std::string& file, const std::string& bytes, void (*reader)(),
                       std::map<std::string, std::string> env = {}) {
    // Goes straight to one reader, with no DOOR.CFG, so a failure cannot come from the
    // configuration. The file name is the test's own and may be in small letters; the reader has
    // to find it all the same.
    ScratchDir tree;
    tree.Write(std::string("drop/") + file, bytes);
    env["HALVEX_DRIVE_D"] = tree.root();
    return RunSetup({}, env, [&] {
        // Set inside the body because RunSetup boots the door first, and the boot puts the session
        // back to its starting values. The final backslash is needed here, as no configuration is
        // read that could add it.
        DoorSession.DropPath = "D:\\DROP\\";
        reader();
    });
}

std::string DoorSysWith(const std::string& line1, const std::string& line2, const std::string& line20 = "GR",
                        const std::string& line19 = "45") {
    std::vector<std::string> lines = {line1,  line2,   "8",      "1",  "N",  "Y", "Y",        "Y",    "Y",    "Name",
                                      "City", "Phone", "Phone2", "pw", "10", "3", "12/22/26", "2700", line19, line20};
    return test_support::JoinLines(lines, "\r\n");
}

TEST(DoorSys, PortAndRate) {
    struct Case {
        std::string line1, line2;
        bool ok;
        int16_t port;
        int32_t baud;
    };
    // The port is the single character after "COM", so "COM12" is port 1 and "COM" is port 0. With
    // port 0 the rate line is passed over: a word there does no harm, and the 9600 after "COM"
    // still leaves 0. In the failing row the port is already 2, because it is stored before the
    // rate is read.
    const Case cases[] = {
        {"COM0:", "a word, never read", true, 0, 0}, {"COM2:", "2400", true, 2, 2400}, {"COM2:", "fast", false, 2, 0},
        {"COM1", "38400", true, 1, 38400},           {"COM12", "9600", true, 1, 9600}, {"COM", "9600", true, 0, 0},
        {"COM1:", "65536", true, 1, 65536},  // low 16 bits 0, still remote
    };
    for (const Case& c : cases) {
        SetupOutcome out = RunReader("DOOR.SYS", DoorSysWith(c.line1, c.line2), ReadDoorSys);
        EXPECT_EQ(out.returned, c.ok) << c.line1 << " " << c.line2;
        EXPECT_EQ(DoorSession.ComPort, c.port) << c.line1;
        // After a failed read only the port is compared; the rate is wanted just for rows that
        // return.
        if (c.ok) {
            EXPECT_EQ(DoorSession.BaudRate, c.baud) << c.line1;
        }
    }
}

// The whole line must equal "GR": small letters or one blank after it turn ANSI off.
TEST(DoorSys, AnsiOnlyForExactlyGR) {
    for (auto [line20, ansi] :
         {std::pair<const char*, uint8_t>{"GR", 1}, {"gr", 0}, {"GR ", 0}, {"NG", 0}, {"7E", 0}}) {
        RunReader("DOOR.SYS", DoorSysWith("COM1:", "2400", line20), ReadDoorSys);
        EXPECT_EQ(DoorSession.AnsiEnabled, ansi) << line20;
    }
}

TEST(DoorSys, ShortFileStartsWithWhatItHas) {
    SetupOutcome out = RunReader("door.sys", "COM1:\r\n19200\r\n", ReadDoorSys);
    EXPECT_TRUE(out.returned);
    EXPECT_EQ(DoorSession.BaudRate, 19200);
    // A line past the end of the file counts as empty and not as a read error. It still
    // overwrites: the minutes become 0 and do not keep their starting value.
    EXPECT_EQ(DoorSession.MinutesLeft, 0);  // a missing line 19
    EXPECT_EQ(DoorSession.UserName, "");
    EXPECT_EQ(DoorSession.AnsiEnabled, 0);
}

TEST(DoorSys, SixteenBitFieldsKeepTheirLowBits) {
    RunReader("DOOR.SYS", DoorSysWith("COM1:", "2400", "GR", "70000"), ReadDoorSys);
    // 70000 - 65536 = 4464 minutes: the number is read in a wider type and then cut to 16 bits,
    // with no error.
    EXPECT_EQ(DoorSession.MinutesLeft, static_cast<int16_t>(70000 & 0xFFFF));
    RunReader("DOOR.SYS", DoorSysWith("COM1:", "2400", "GR", "-5"), ReadDoorSys);
    EXPECT_EQ(DoorSession.MinutesLeft, -5);  // nothing clamps it
}

TEST(DoorSys, ReadOnlyFileIsRead) {
    ScratchDir tree;
    tree.Write("drop/DOOR.SYS", DoorSysWith("COM1:", "2400"));
    // The mode has to change between writing the file and reading it, which is why this test does
    // not use RunReader. An open that asked for write access would be refused here.
    chmod(tree.Path("drop/DOOR.SYS").c_str(), 0444);
    SetupOutcome out = RunSetup({}, {{"HALVEX_DRIVE_D", tree.root()}}, [] {
        DoorSession.DropPath = "D:\\DROP\\";
        ReadDoorSys();
    });
    EXPECT_TRUE(out.returned);
    EXPECT_EQ(DoorSession.UserName, "Name");
}

// Twelve lines. The port COM2, security 20 and 30 minutes are fixed, and RateNameAndAnsi expects
// just these, so a change here needs one there.
std::string Dorinfo(const std::string& line5, const std::string& first, const std::string& last,
                    const std::string& ansi) {
    return "BBS\r\nSYS\r\nOP\r\nCOM2\r\n" + line5 + "\r\n0\r\n" + first + "\r\n" + last + "\r\nTown\r\n" + ansi +
           "\r\n20\r\n30\r\n";
}

TEST(Dorinfo, RateNameAndAnsi) {
    struct Case {
        std::string line5, first, last, ansi;
        bool ok;
        int32_t baud;
        std::string name;
        uint8_t ansi_enabled;
    };
    // The rate is the text before the first blank: "2400 BAUD,N,8,1" gives 2400 and "57600" is
    // taken whole, but "2400BAUD,N,8,1" has no blank, is no number and stops the reader. First and
    // last name are joined by one blank even when the last is empty, hence "Solo ". ANSI needs
    // exactly "1"; "2" and "1 " leave it off.
    const Case cases[] = {
        {"2400 BAUD,N,8,1", "Ann", "Lee", "1", true, 2400, "Ann Lee", 1},
        {"0 BAUD,N,8,1", "ann", "lee", "0", true, 0, "ann lee", 0},
        {"57600", "Mo Mo", "Kallio", "2", true, 57600, "Mo Mo Kallio", 0},
        {"38400 BAUD,N,8,1", "Solo", "", "1 ", true, 38400, "Solo ", 0},
        {"2400BAUD,N,8,1", "Ann", "Lee", "1", false, 0, "", 0},
    };
    for (const Case& c : cases) {
        SetupOutcome out = RunReader("DORINFO1.DEF", Dorinfo(c.line5, c.first, c.last, c.ansi), ReadDorinfo);
        EXPECT_EQ(out.returned, c.ok) << c.line5;
        if (!c.ok) continue;
        EXPECT_EQ(DoorSession.BaudRate, c.baud) << c.line5;
        EXPECT_EQ(DoorSession.UserName.str(), c.name) << c.line5;
        EXPECT_EQ(DoorSession.AnsiEnabled, c.ansi_enabled) << c.line5;
        EXPECT_EQ(DoorSession.ComPort, 2);
        EXPECT_EQ(DoorSession.SecurityLevel, 20);
        EXPECT_EQ(DoorSession.MinutesLeft, 30);
        EXPECT_EQ(DoorSession.UserPhone, "");
    }
}

TEST(ChainTxt, SecondsLeftBecomeWholeMinutes) {
    // Division by 60 drops the rest toward zero: 59 gives 0 and -61 gives -1, not -2. 40000 would
    // not fit 16 bits, so the seconds are held wider and only the result is cut: 2000000000 / 60 =
    // 33333333, whose low 16 bits are 41045, stored as -24491.
    for (auto [seconds, minutes] : {std::pair<const char*, int16_t>{"5400", 90},
                                    {"59", 0},
                                    {"40000", 666},
                                    {"-61", -1},
                                    {"2000000000", static_cast<int16_t>(33333333 & 0xFFFF)}}) {
        std::string bytes = "1\r\nALIAS\r\nReal Name\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n10\r\n0\r\n0\r\n1\r\n1\r\n" +
                            std::string(seconds) + "\r\n\r\n\r\n\r\n2400\r\n3\r\n";
        SetupOutcome out = RunReader("CHAIN.TXT", bytes, ReadChainTxt);
        EXPECT_TRUE(out.returned) << seconds;
        EXPECT_EQ(DoorSession.MinutesLeft, minutes) << seconds;
        EXPECT_EQ(DoorSession.BaudRate, 2400);
        EXPECT_EQ(DoorSession.ComPort, 3);
    }
}

std::string Callinfo(const std::string& code, const std::string& color, int lines = 29) {
    std::vector<std::string> all = {"Name", code, "City", "10", "20", color};
    for (int i = 7; i <= 16; ++i) all.push_back("x");
    all.push_back("555-0100");
    for (int i = 18; i <= 28; ++i) all.push_back("y");
    all.push_back("COM3");
    std::string out;
    for (int i = 0; i < lines; ++i) out += all[static_cast<std::size_t>(i)] + "\r\n";
    return out;
}

TEST(Callinfo, RateCodesAndColour) {
    struct Case {
        std::string code;
        int32_t baud;
    };
    // The code picks from a table and is not itself a rate. An empty line, "3 " and "fast" end at
    // 2400 like code 0, and no read error comes of them, while blanks in front are accepted: "  3"
    // is 9600. Codes 5 and 7 give rate 0, yet the port stays 3.
    const Case cases[] = {{"0", 2400},  {"1", 300}, {"2", 1200}, {"3", 9600},   {"4", 19200}, {"5", 0},
                          {"6", 38400}, {"7", 0},   {"", 2400},  {"  3", 9600}, {"3 ", 2400}, {"fast", 2400}};
    for (const Case& c : cases) {
        SetupOutcome out = RunReader("CALLINFO.BBS", Callinfo(c.code, "COLOR"), ReadCallinfo);
        EXPECT_TRUE(out.returned);
        EXPECT_EQ(DoorSession.BaudRate, c.baud) << "code '" << c.code << "'";
        EXPECT_EQ(DoorSession.ComPort, 3);
        EXPECT_EQ(DoorSession.UserPhone, "555-0100");
    }
    for (auto [color, ansi] : {std::pair<const char*, uint8_t>{"COLOR", 1}, {"Color", 0}, {"COLOR ", 0}, {"MONO", 0}}) {
        RunReader("CALLINFO.BBS", Callinfo("3", color), ReadCallinfo);
        EXPECT_EQ(DoorSession.AnsiEnabled, ansi) << color;
    }
    RunReader("CALLINFO.BBS", Callinfo("3", "COLOR", 20), ReadCallinfo);
    EXPECT_EQ(DoorSession.ComPort, 0);  // fewer than 29 lines: no port
    EXPECT_EQ(DoorSession.BaudRate, 9600);
}

// The ANSI word of SFDOORS.DAT (TRUE, exactly as written) and of HALVEX.SYS
// (Y, exactly), with the port, rate, security and minutes beside it.
TEST(SfdoorsAndHalvex, AnsiWordsAndPorts) {
    // The numbers in both builders differ from one another (2400, 2, 30 and 15 here; 25, 44, 2 and
    // 9600 below), so a reader that takes the wrong line shows up as a wrong field.
    auto sfdoors = [](const std::string& word) {
        return "1\r\nName\r\npw\r\nFirst\r\n2400\r\n2\r\n30\r\n0\r\nC:\\\r\n" + word + "\r\n15\r\n";
    };
    auto halvex = [](const std::string& word) {
        return "1\r\nName\r\nx\r\n25\r\nx\r\n" + word + "\r\n44\r\nx\r\nx\r\nx\r\nx\r\n2\r\n9600\r\n";
    };
    struct Case {
        const char* file;
        void (*read)();
        std::string bytes;
        uint8_t ansi;
        int32_t baud;
        int16_t security;
        int16_t minutes;
    };
    const Case cases[] = {
        {"SFDOORS.DAT", ReadSfdoors, sfdoors("TRUE"), 1, 2400, 15, 30},
        {"SFDOORS.DAT", ReadSfdoors, sfdoors("FALSE"), 0, 2400, 15, 30},
        {"SFDOORS.DAT", ReadSfdoors, sfdoors("true"), 0, 2400, 15, 30},
        {"halvex.sys", ReadHalvexSys, halvex("Y"), 1, 9600, 25, 44},
        {"halvex.sys", ReadHalvexSys, halvex("N"), 0, 9600, 25, 44},
        {"halvex.sys", ReadHalvexSys, halvex("y"), 0, 9600, 25, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.bytes);
        RunReader(c.file, c.bytes, c.read);
        EXPECT_EQ(DoorSession.AnsiEnabled, c.ansi);
        EXPECT_EQ(DoorSession.ComPort, 2);
        EXPECT_EQ(DoorSession.BaudRate, c.baud);
        EXPECT_EQ(DoorSession.SecurityLevel, c.security);
        EXPECT_EQ(DoorSession.MinutesLeft, c.minutes);
    }
}

std::string Door32(const std::string& comm, const std::string& handle, const std::string& rate,
                   const std::string& emulation = "1", const std::string& end = "\n") {
    return test_support::JoinLines(
        {comm, handle, rate, "Some BBS 1.0", "7", "Real Name", "alias", "30", "45", emulation, "1"}, end);
}

TEST(Door32Sys, TheLineToTheCaller) {
    struct Case {
        const char* label;
        std::string bytes;
        std::map<std::string, std::string> env;
        int socket;  // a descriptor the host reports as a socket, -1 none
        bool ok;
        int16_t port;
        int32_t baud;
    };
    // The handle weighs more than the first number: 0 with a live socket still gives port 1, while
    // 2 without one is an error. With neither a socket nor a wired COM1, type 0 is a local session
    // and the 38400 in the file is dropped to 0. Where there is a line, a rate of 0 is replaced by
    // 38400, since rate 0 would mean no remote caller.
    const Case cases[] = {
        {"stdio door: 0 and -1", Door32("0", "-1", "38400"), {}, -1, true, 0, 0},
        {"sysop wired COM1", Door32("0", "-1", "38400"), {{"HALVEX_COM1", "stdio"}}, -1, true, 1, 38400},
        {"socket door", Door32("2", "5", "38400"), {}, 5, true, 1, 38400},
        {"0 with a live socket (WWIV, Talisman)", Door32("0", "6", "115200"), {}, 6, true, 1, 115200},
        {"2 with a dead handle", Door32("2", "-1", "0"), {}, -1, false, 0, 0},
        {"2 with a handle that is no socket", Door32("2", "0", "38400"), {}, -1, false, 0, 0},
        {"rate 0 on a socket", Door32("2", "7", "0", "1", "\r\n"), {}, 7, true, 1, 38400},
        {"rate 0 on a wired line", Door32("1", "0", "0"), {{"HALVEX_COM1", "/dev/ttyS0"}}, -1, true, 1, 38400},
    };
    for (const Case& c : cases) {
        if (c.socket >= 0) pc::test::SetHostSocket(c.socket, true);
        SetupOutcome out = RunReader("door32.sys", c.bytes, ReadDoor32Sys, c.env);
        // Taken back before any check, because the `continue` of a failing row would skip a later
        // reset and the descriptor would still be a socket for the rows that follow.
        if (c.socket >= 0) pc::test::SetHostSocket(c.socket, false);
        EXPECT_EQ(out.returned, c.ok) << c.label;
        if (!c.ok) {
            EXPECT_EQ(out.messages, Line(kSquare + " ERROR: No line for the caller found in D:\\DROP\\DOOR32.SYS!"))
                << c.label;
            continue;
        }
        EXPECT_EQ(DoorSession.ComPort, c.port) << c.label;
        EXPECT_EQ(DoorSession.BaudRate, c.baud) << c.label;
        EXPECT_EQ(DoorSession.UserName, "Real Name") << c.label;
        EXPECT_EQ(DoorSession.SecurityLevel, 30);
        EXPECT_EQ(DoorSession.MinutesLeft, 45);
    }
    // Emulation 4 switches ANSI on just as 1 does, so the number is not compared with 1 alone.
    for (auto [emulation, ansi] : {std::pair<const char*, uint8_t>{"0", 0}, {"1", 1}, {"4", 1}}) {
        RunReader("DOOR32.SYS", Door32("0", "-1", "0", emulation), ReadDoor32Sys);
        EXPECT_EQ(DoorSession.AnsiEnabled, ansi) << emulation;
    }
}

TEST(Helpers, PortDigitOfAndTrimSpaces) {
    // Only the fourth character counts, and only if it is a digit. "COM12" gives 1, "LPT9" gives 9
    // because the letters before it are not looked at, and a line too short gives 0.
    for (auto [line, digit] : {std::pair<const char*, int16_t>{"COM2:", 2},
                               {"COM2", 2},
                               {"COM0:", 0},
                               {"COM12", 1},
                               {"COM", 0},
                               {"COMX", 0},
                               {"", 0},
                               {"LPT9", 9}}) {
        EXPECT_EQ(PortDigitOf(line), digit) << line;
    }
    // Blanks alone are trimmed; a tab or a zero byte stays and shields the blanks behind it. From
    // blank, NUL, x, blank, NUL only the first byte goes, leaving four. The explicit lengths are
    // needed because a plain literal would end at its first zero byte.
    for (auto [in, out] : {std::pair<std::string, std::string>{"  a b  ", "a b"},
                           {"    ", ""},
                           {"", ""},
                           {std::string(" \0x \0", 5), std::string("\0x \0", 4)},
                           {"\ttab ", "\ttab"}}) {
        String255 s(in);
        TrimSpaces(s);
        EXPECT_EQ(s.str(), out);
    }
}

}  // namespace
