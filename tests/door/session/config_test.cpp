// The configuration file: its messages, its five lines, the text-file
// reading rules, the local logon, UpperString and FatalSetupError.
#include <gtest/gtest.h>

#include <optional>

#include "door/session/config.h"
#include "support/scratch_dir.h"
#include "door/session/harness.h"

namespace {

using test_support::ScratchDir;

// Couples what the run showed on screen with a copy of the session it left behind, so a test can
// examine both after the run has ended.
struct ConfigRun {
    SetupOutcome outcome;
    DoorSessionRecord session;
};

// Writes door.cfg (unless bytes is empty and missing is set) and runs
// ReadDoorConfig with the words given.
ConfigRun RunConfig(const ScratchDir& tree, const std::vector<std::string>& words, const std::string& keys = "") {
    ConfigRun run;
    // The tree's root becomes drive D:, so door.cfg must already be written there when this is
    // called; a test that leaves it out gets the open error instead.
    run.outcome = RunSetup(words, {{"HALVEX_DRIVE_D", tree.root()}}, ReadDoorConfig, keys);
    run.session = DoorSession;
    return run;
}

// An absent file and an empty one are separate cases: nullopt leads to the "Unable to open"
// message, while "" opens well and then fails on the BBS type ''.
struct ErrorCase {
    const char* label;
    std::optional<std::string> config;  // nullopt: no file
    std::vector<std::string> words;
    std::string message;
};

TEST(ConfigFile, EveryErrorEndsWithItsMessageTwoBeepsAndExitZero) {
    const std::string cfg = "D:\\door.cfg";
    // clang-format off
    const ErrorCase cases[] = {
        {"no words", std::nullopt, {}, kSquare + " ERROR: Config file name not specified on command line!"},
        {"missing", std::nullopt, {"D:\\Nope\\door.cfg"}, kSquare + " ERROR: Unable to open file 'D:\\Nope\\door.cfg'!"},
        {"directory", std::nullopt, {"D:\\"}, kSquare + " ERROR: Unable to open file 'D:\\'!"},
        {"word on line 5", "GAP\r\nD:\\\r\nBBS\r\nx\r\nfast\r\n", {cfg}, kSquare + " Error in configuration file 'D:\\door.cfg'!"},
        {"blank after type", "GAP \r\nD:\\\r\nBBS\r\n\r\n0\r\n", {cfg}, kSquare + " Error in configuration--invalid BBS type 'GAP '!"},
        {"unknown type shown in capitals", "maximus\r\n", {cfg}, kSquare + " Error in configuration--invalid BBS type 'MAXIMUS'!"},
        {"empty file", "", {cfg}, kSquare + " Error in configuration--invalid BBS type ''!"},
        {"a config error comes before LOCAL", "GAP\r\n\r\n\r\n\r\nnine\r\n", {cfg, "local"},
         kSquare + " Error in configuration file 'D:\\door.cfg'!"},
        {"garbage", std::string("\x01\xFF\x80\x00\x1B[2J\x08", 10), {cfg},
         kSquare + " Error in configuration--invalid BBS type '" + std::string("\x01\xFF\x80\x00\x1B[2J\x08", 10) + "'!"},
    };
    // clang-format on
    for (const ErrorCase& c : cases) {
        // A new tree for each row keeps a door.cfg from an earlier row out of the rows that want
        // none.
        ScratchDir tree;
        if (c.config) tree.Write("door.cfg", *c.config);
        ConfigRun run = RunConfig(tree, c.words);
        EXPECT_EQ(run.outcome.messages, Line(c.message)) << c.label;
        EXPECT_EQ(run.outcome.beeps, 2) << c.label;
        EXPECT_EQ(run.outcome.exit_code, 0) << c.label;
        EXPECT_FALSE(run.outcome.returned) << c.label;
    }
}

TEST(ConfigFile, HugeLinesAreCutNotFatal) {
    ScratchDir tree;
    tree.Write("door.cfg", std::string(100'000, 'x') + "\r\n" + std::string(100'000, 'y') + "\r\nName\r\n\r\n0\r\n");
    ConfigRun run = RunConfig(tree, {"D:\\door.cfg", "LOCAL"}, "Me\r");
    EXPECT_TRUE(run.outcome.returned);
    EXPECT_EQ(run.session.DropPath.str(), std::string(255, 'y'));
    EXPECT_EQ(run.session.BbsName, "Name");
}

// The type is accepted in small letters, and DROP/DOOR.SYS is found however the path spells its
// case. The path itself is stored as typed.
TEST(ConfigFile, DropPathGetsItsBackslashAndTheLinesTheirFields) {
    for (const char* line2 : {"D:\\drop", "D:\\drop\\", "d:/DROP"}) {
        ScratchDir tree;
        tree.Write("DROP/DOOR.SYS", "COM0:\r\n");
        tree.Write("door.cfg", std::string("gap\r\n") + line2 + "\r\nHalvex BBS\r\n  fourth line  \r\n0\r\n");
        ConfigRun run = RunConfig(tree, {"D:\\door.cfg"});
        EXPECT_TRUE(run.outcome.returned) << line2 << run.outcome.messages;
        // Only a final backslash counts as already ended: "d:/DROP" becomes "d:/DROP\", slash and
        // case untouched.
        EXPECT_EQ(run.session.DropPath.str(), std::string(line2) + (line2[std::strlen(line2) - 1] == '\\' ? "" : "\\"));
        EXPECT_EQ(run.session.BbsName, "Halvex BBS");
        EXPECT_EQ(run.session.ConfigLine4, "  fourth line  ");
        EXPECT_EQ(run.outcome.messages, "");
    }
    ScratchDir tree;
    tree.Write("door.cfg", "GAP\r\n\r\nBBS\r\n\r\n0\r\n");
    ConfigRun run = RunConfig(tree, {"D:\\door.cfg"});
    EXPECT_EQ(run.session.DropPath, "\\");  // the root of the current drive
    EXPECT_EQ(run.outcome.messages, Line(kSquare + " ERROR: \\DOOR.SYS not found!"));
}

TEST(ConfigFile, LockedRate) {
    struct Case {
        std::string line5;
        int32_t locked;
        std::string message;
    };
    const Case cases[] = {
        {"19200\r\n", 19200, Line(kSquare + " Serial port locked at: 19200")},
        {"$4B00\r\n", 19200, Line(kSquare + " Serial port locked at: 19200")},
        {"0\r\n", 0, ""},
        {"", 0, ""},  // a file of four lines
    };
    for (const Case& c : cases) {
        ScratchDir tree;
        tree.Write("DROP/DOOR.SYS", "COM0:\r\n");
        tree.Write("door.cfg", "GAP\r\nD:\\DROP\r\nBBS\r\nx\r\n" + c.line5);
        ConfigRun run = RunConfig(tree, {"D:\\door.cfg"});
        EXPECT_EQ(run.session.LockedBaud, c.locked) << c.line5;
        EXPECT_EQ(run.outcome.messages, c.message) << c.line5;
        EXPECT_TRUE(run.outcome.returned);
    }
}

// A number must end at a blank, a line end or the end of the file, so "42   words" passes and
// "12abc" fails. Hexadecimal fills the 32 bits as a pattern, which makes $FFFFFFFF -1, while
// decimal 2147483648 is one too many and fails. The Ctrl-Z row is split into two literals because
// the hex escape would otherwise take the 99 as more digits.
TEST(ConfigFile, NumbersOnLineFive) {
    struct Case {
        std::string bytes;  // what follows line 4
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {"+5", true, 5},
        {"-7\r\n", true, -7},
        {"$ff", true, 255},
        {"$FFFFFFFF", true, -1},
        {"-$10", true, -16},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"   42   words after it\r\n", true, 42},
        {"\r\n\r\n  \r\n77\r\n", true, 77},  // empty lines before a number are skipped
        {"\x1A"
         "99",
         true, 0},  // Ctrl-Z: the end of the file, no error
        {"2147483648", false, 0},
        {"$123456789", false, 0},
        {"$", false, 0},
        {"12abc", false, 0},
        {"0x10", false, 0},
        {"2400BAUD", false, 0},
        {std::string(300, '1'), false, 0},
    };
    for (const Case& c : cases) {
        ScratchDir tree;
        tree.Write("door.cfg", "GAP\r\n\r\nBBS\r\n\r\n" + c.bytes);
        // LOCAL keeps the drop file and the type check out of the way, so the number alone decides
        // whether the run returns.
        ConfigRun run = RunConfig(tree, {"D:\\door.cfg", "LOCAL"}, "Me\r");
        EXPECT_EQ(run.outcome.returned, c.ok) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(run.session.LockedBaud, c.value) << c.bytes;
        }
    }
}

TEST(ConfigFile, LineEnds) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string drop_path, bbs_name, line4;
    };
    const Case cases[] = {
        {"CR LF", "X\r\npath\r\nname\r\nfour\r\n0\r\n", "path", "name", "four"},
        {"lone CR", "X\rpath\rname\rfour\r0\r", "path", "name", "four"},
        {"LF only: a Unix file", "X\npath\nname\nfour\n0\n", "path", "name", "four"},
        {"LF is a character once a CR is there", "X\r\npath\nname\r\nfour\r\n0\r\n", "path\nname", "four", "0"},
        {"a CR after Ctrl-Z leaves a Unix file", "X\npath\nname\nfour\n\x1A\r\n", "path", "name", "four"},
        {"Ctrl-Z ends the file", "X\r\npath\r\nna\x1Ame\r\nfour\r\n", "path", "na", ""},
        {"byte 255 kept", "X\r\n\xFFpath\r\nname\r\n\r\n", "\xFFpath", "name", ""},
        {"no last line end", "X\r\npath\r\nname", "path", "name", ""},
    };
    for (const Case& c : cases) {
        ScratchDir tree;
        tree.Write("door.cfg", c.bytes);
        ConfigRun run = RunConfig(tree, {"D:\\door.cfg", "LOCAL"}, "Me\r");
        EXPECT_TRUE(run.outcome.returned) << c.label;
        EXPECT_EQ(run.session.DropPath.str(), c.drop_path) << c.label;
        EXPECT_EQ(run.session.BbsName.str(), c.bbs_name) << c.label;
        EXPECT_EQ(run.session.ConfigLine4.str(), c.line4) << c.label;
    }
}

TEST(LocalLogon, AsksUntilANameIsTypedAndReadsNoDropFile) {
    for (const char* word : {"LOCAL", "local", "LoCaL"}) {
        ScratchDir tree;
        // Neither the type nor the path is usable here, so a run that returns proves LOCAL is
        // acted on before either is checked.
        tree.Write("door.cfg", "not a bbs type\r\nD:\\nowhere\r\nHalvex BBS\r\n\r\n19200\r\n");
        ConfigRun run = RunConfig(tree, {"D:\\door.cfg", word, "ignored"}, "\r  Jo Smith\r");
        EXPECT_TRUE(run.outcome.returned) << word;
        // The first Enter, on an empty name, brings the question back; the second answer keeps its
        // two leading spaces.
        EXPECT_EQ(run.outcome.messages, kSquare + " Local Logon\r\n" + kSquare + " Please enter your name: \r\n" +
                                            kSquare + " Please enter your name:   Jo Smith\r\n");
        EXPECT_EQ(run.session.UserName, "  Jo Smith");
        EXPECT_EQ(run.session.DropPath, "D:\\nowhere");  // no backslash added
        EXPECT_EQ(run.session.LockedBaud, 19200);        // read, but the locked-rate line is not written
        EXPECT_EQ(run.session.BaudRate, 0);
        EXPECT_EQ(run.session.ComPort, 0);
        EXPECT_EQ(run.session.SecurityLevel, 0);
        EXPECT_EQ(run.session.MinutesLeft, 60);
        EXPECT_EQ(run.session.AnsiEnabled, 1);
    }
}

// The characters just outside the letter ranges are included ('`' and '{' around a-z, '@' and '['
// around A-Z) to catch a range that is one too wide.
TEST(Helpers, UpperStringChangesOnlyAtoZ) {
    EXPECT_EQ(UpperString("gap"), "GAP");
    EXPECT_EQ(UpperString("Door32 x"), "DOOR32 X");
    EXPECT_EQ(UpperString("\x84\x94\x81{|}`@[z"), "\x84\x94\x81{|}`@[Z");  // CP437 letters stay
    EXPECT_EQ(UpperString(std::string(255, 'q')).size(), 255u);
}

// A running total, so the test sets it to 0 before its run.
int exit_proc_runs = 0;
void CountExit() { ++exit_proc_runs; }

TEST(Helpers, FatalSetupErrorRunsTheExitProcedureOnce) {
    exit_proc_runs = 0;
    // The lambda stands where ReadDoorConfig usually does. FatalSetupError ends the run from
    // inside it, and the exit procedure must already be registered by then.
    SetupOutcome out = RunSetup({}, {}, [] {
        pc::AddExitProc(CountExit);
        FatalSetupError(kSquare + " ERROR: test");
    });
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.beeps, 2);
    EXPECT_EQ(out.messages, Line(kSquare + " ERROR: test"));
    EXPECT_EQ(exit_proc_runs, 1);
    EXPECT_FALSE(pc::test::TakenOver());  // the message stays in the terminal's scrollback
}

}  // namespace
