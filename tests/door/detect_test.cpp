// A `detect` line at the door's start: the questions go to the caller before
// anything else, the answers switch utf8 and vt on for the call, the screen
// is left clear with the cursor home, the caller's typing stays keys, and the
// sysop's log gets one line of what was found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/session/harness.h"
#include "door/startup.h"
#include "platform/test/test_line.h"
#include "support/by_name.h"
#include "support/scratch_dir.h"
#include "support/text.h"

namespace {

constexpr int kCom = 1;
const std::string kQuestions = "\r\xC3\xA9\x1b[6n\x1b[5;10H\x1b[2J\x1b[6n";
const std::string kClearHome = "\x1b[2J\x1b[H";
const std::string kIac = "\xff";
const std::string kWillTtype = kIac + "\xfb\x18";
const std::string kDoTtype = kIac + "\xfd\x18";
const std::string kTtypeSend = kIac + "\xfa\x18\x01" + kIac + "\xf0";
std::string TtypeIs(const std::string& name) { return kIac + "\xfa\x18" + std::string(1, '\0') + name + kIac + "\xf0"; }

struct Arrival {
    uint64_t at_ms;
    std::string bytes;
};

struct DetectCase {
    const char* name;
    std::string line;  // HALVEX_COM1
    std::vector<Arrival> answers;
    std::string log;             // the sysop's line
    std::string first_screen;    // what the caller gets for a clear screen, "─" and Enter read
    std::vector<int> keys;       // the caller's typing, read after the set-up
    uint64_t done_by_ms;         // the set-up is over by then
    uint64_t done_after_ms = 0;  // and not before
};

struct DetectRun {
    SetupOutcome setup;
    std::string received;
    std::vector<int> keys;
    uint64_t done_ms = 0;
    uint64_t keys_ms = 0;  // when the last key was read
};

DetectRun RunDetect(const DetectCase& c) {
    test_support::ScratchDir tree;
    tree.Write("door.cfg", "GAP\r\nD:\\node1\r\nHalvex BBS\r\n\r\n0\r\n");
    tree.Write(
        "node1/DOOR.SYS",
        test_support::JoinLines({"COM1:", "38400", "8",   "1", "N",  "Y", "Y",        "Y",    "Y",  "Dana Whitfield",
                                 "City",  "555",   "555", "",  "10", "1", "12/22/26", "1800", "30", "GR"},
                                "\r\n"));
    DetectRun run;
    run.setup = RunSetup({"D:\\door.cfg"}, {{"HALVEX_DRIVE_D", tree.root()}, {"HALVEX_COM1", c.line}}, [&] {
        for (const Arrival& a : c.answers) pc::test::CallerSendsAt(kCom, a.at_ms, a.bytes);
        DoorInit();
        run.done_ms = pc::PcMillis();
        DoorSession.AnsiEnabled = 1;
        DoorClrScr();
        DoorWrite("\xC4");
        for (std::size_t i = 0; i < c.keys.size(); ++i) run.keys.push_back(DoorReadKey());
        run.keys_ms = pc::PcMillis();
        pc::Delay(100);
        run.received = pc::test::CallerReceived(kCom);
    });
    return run;
}

class Detect : public testing::TestWithParam<DetectCase> {};

TEST_P(Detect, SwitchesTheLineForTheCallersTerminal) {
    const DetectCase& c = GetParam();
    const DetectRun run = RunDetect(c);
    ASSERT_TRUE(run.setup.returned) << run.setup.messages;
    EXPECT_NE(run.setup.messages.find("Caller's terminal: " + c.log + "\r\n"), std::string::npos) << run.setup.messages;
    // The questions come first, the clear and home right after the answers,
    // then the door's own screen.
    const std::string& got = run.received;
    const std::size_t questions = got.find(kQuestions);
    ASSERT_NE(questions, std::string::npos) << testing::PrintToString(got);
    const std::size_t after = got.find(kClearHome, questions + kQuestions.size());
    ASSERT_NE(after, std::string::npos) << testing::PrintToString(got);
    EXPECT_EQ(testing::PrintToString(got.substr(after + kClearHome.size())), testing::PrintToString(c.first_screen));
    EXPECT_EQ(run.keys, c.keys);
    EXPECT_LE(run.done_ms, c.done_by_ms);
    EXPECT_GE(run.done_ms, c.done_after_ms);
}

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

const std::string kClear = "\x1b[2J";
const std::string kLine = "\xE2\x94\x80";  // "─" in UTF-8

INSTANTIATE_TEST_SUITE_P(
    Startup, Detect,
    testing::Values(DetectCase{"Utf8VtTerminal",
                               "/dev/ttyS0,detect",
                               {{50, "\x1b[1;2R"}, {60, "\x1b[5;10R"}},
                               "utf8 yes, vt yes",
                               kClear + "\x1b[H" + kLine,
                               {},
                               100},
                    DetectCase{"AnsiBbsCp437Terminal",
                               "/dev/ttyS0,detect",
                               {{50, "\x1b[1;3R\x1b[1;1R"}},
                               "utf8 no, vt no",
                               kClear + "\xC4",
                               {},
                               100},
                    DetectCase{"Cp437VtTerminalWhoseAnswersComeInPieces",
                               "/dev/ttyS0,detect",
                               {{50, "\x1b[24"}, {55, ";3R\x1b"}, {70, "[5;10R"}},
                               "utf8 no, vt yes",
                               kClear + "\x1b[H\xC4",
                               {},
                               100},
                    // A silent caller waits out the second and gets the defaults.
                    DetectCase{
                        "SilentCaller", "/dev/ttyS0,detect", {}, "utf8 no, vt no", kClear + "\xC4", {}, 1100, 1000},
                    DetectCase{"OneAnswerOnly",
                               "/dev/ttyS0,detect",
                               {{50, "\x1b[1;2R"}},
                               "utf8 yes, vt no",
                               kClear + kLine,
                               {},
                               1100,
                               1000},
                    // The caller typing while the door asks: every other byte is a key,
                    // a UTF-8 character read as the terminal now is.
                    DetectCase{"TypingBesideTheAnswers",
                               "/dev/ttyS0,detect",
                               {{50, "y\x1b[1;2R\xE2\x94\x80"}, {60, "\x1b[5;10R\r"}},
                               "utf8 yes, vt yes",
                               kClear + "\x1b[H" + kLine,
                               {'y', 0xC4, '\r'},
                               100},
                    // An answer that comes after the wait, whole, is still taken out of
                    // the keys; the line stays as it was.
                    DetectCase{"ALateAnswer",
                               "/dev/ttyS0,detect",
                               {{1500, "\x1b[1;2Rx"}},
                               "utf8 no, vt no",
                               kClear + "\xC4",
                               {'x'},
                               1100,
                               1000},
                    // On a paced line the questions leave at the line's rate, and the
                    // wait counts from when the last of them has left.
                    DetectCase{"OnAPacedLine",
                               "/dev/ttyS0,pace,detect",
                               {{50, "\x1b[1;2R\x1b[5;10R"}},
                               "utf8 yes, vt yes",
                               kClear + "\x1b[H" + kLine,
                               {},
                               100},
                    DetectCase{"OnAPacedLineASilentCaller",
                               "/dev/ttyS0,pace,detect",
                               {},
                               "utf8 no, vt no",
                               kClear + "\xC4",
                               {},
                               1100,
                               1005},
                    // A written option stays on whatever the answers say.
                    DetectCase{"AnOptionWrittenStaysOn",
                               "/dev/ttyS0,vt,detect",
                               {{50, "\x1b[1;3R\x1b[1;1R"}},
                               "utf8 no, vt yes",
                               kClear + "\x1b[H\xC4",
                               {},
                               100},
                    // A telnet client asked for its terminal type says it; only its
                    // printable ASCII reaches the log.
                    DetectCase{"TelnetClientSaysItsType",
                               "tcp:caller:23,detect",
                               {{40, kWillTtype}, {45, TtypeIs("XTERM-256COLOR")}, {50, "\x1b[1;2R\x1b[5;10R"}},
                               "utf8 yes, vt yes, type XTERM-256COLOR",
                               kClear + "\x1b[H" + kLine,
                               {},
                               100},
                    DetectCase{"TheTypeComesAfterTheAnswers",
                               "tcp:caller:23,detect",
                               {{40, kWillTtype}, {50, "\x1b[1;3R\x1b[1;1R"}, {80, TtypeIs("ansi\x1b[2J\x07")}},
                               "utf8 no, vt no, type ansi[2J",
                               kClear + "\xC4",
                               {},
                               100},
                    DetectCase{"ATelnetClientThatRefusesTheType",
                               "tcp:caller:23,detect",
                               {{40, kIac + "\xfc\x18"}, {50, "\x1b[1;3R\x1b[1;1R"}},
                               "utf8 no, vt no",
                               kClear + "\xC4",
                               {},
                               100}),
    test_support::ByName);

// Without `detect` nothing is asked and nothing is logged.
TEST(Detect, IsOffUnlessWritten) {
    DetectCase c{"", "/dev/ttyS0", {}, "", "", {}, 100};
    const DetectRun run = RunDetect(c);
    ASSERT_TRUE(run.setup.returned);
    EXPECT_EQ(run.setup.messages.find("Caller's terminal"), std::string::npos);
    EXPECT_EQ(run.received.find("\x1b[6n"), std::string::npos);
    EXPECT_LE(run.done_ms, 10u);
}

// The keys typed beside the answers are the door's as soon as the set-up is
// over, and a key typed later as soon as it comes, on a line that takes the
// door's output byte by byte, on one that takes it in runs, and on telnet.
TEST(Detect, KeysTypedBesideTheAnswersAreReadAtOnce) {
    for (const char* line : {"/dev/ttyS0,detect", "fd:5,raw,detect", "tcp:caller:23,detect"}) {
        SCOPED_TRACE(line);
        DetectCase c{"", line, {{50, "\x1b[1;2R\r\x1b[5;10R"}}, "", "", {'\r'}, 100};
        DetectRun run = RunDetect(c);
        ASSERT_TRUE(run.setup.returned) << run.setup.messages;
        EXPECT_NE(run.setup.messages.find("Caller's terminal: utf8 yes, vt yes"), std::string::npos);
        EXPECT_EQ(run.keys, c.keys);
        EXPECT_LE(run.keys_ms, run.done_ms + 5);
        c.answers.push_back({200, "x"});
        c.keys.push_back('x');
        run = RunDetect(c);
        EXPECT_EQ(run.keys, c.keys);
        EXPECT_GE(run.keys_ms, 200u);
        EXPECT_LE(run.keys_ms, 205u);
    }
}

// On a telnet line the door asks for the type with the questions, and asks
// the client to send it once the client agrees.
TEST(Detect, AsksATelnetClientForItsTerminalType) {
    DetectCase c{"", "tcp:caller:23,detect", {{40, kWillTtype}}, "", "", {}, 2000};
    const DetectRun run = RunDetect(c);
    const std::size_t asked = run.received.find(kDoTtype);
    ASSERT_NE(asked, std::string::npos);
    EXPECT_LT(asked, run.received.find(kQuestions));
    EXPECT_NE(run.received.find(kTtypeSend), std::string::npos);
    // The client agreed at 40 ms but never said its type: the door waits a
    // second after its request, then goes on.
    EXPECT_GE(run.done_ms, 1040u);
    EXPECT_LE(run.done_ms, 1100u);
}

}  // namespace
