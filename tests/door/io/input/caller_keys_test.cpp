// What today's terminals send, as the door's key wait reads it: cursor keys
// folded to the menus' 8 and 2 (Left and Right to nothing), PgUp, PgDn, Home
// and End as moves where a menu asks for them and nothing elsewhere, the LF
// of a CR LF dropped and a lone LF as Enter, a lone ESC still the Esc key
// once 50 ms have passed, and every other byte after an ESC returned as it
// came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_fixture.h"
#include "platform/test/test_line.h"
#include "support/by_name.h"

namespace {

using namespace door_test;

constexpr int kCom = 1;
const Session kRemote{.baud = 38400};

struct Arrival {
    uint64_t at_ms;
    std::string bytes;
};

struct FoldCase {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<int> keys;  // everything the waits return, in order
};

// Reads keys until the caller has been silent long enough for the idle
// limit to end the door, so a row also shows that nothing more came.
std::vector<int> KeysRead(const std::vector<Arrival>& arrivals, std::size_t expected) {
    BootDoor(kRemote);
    for (const Arrival& a : arrivals) pc::test::CallerSendsAt(kCom, a.at_ms, a.bytes);
    Outcome out = ReadKeys(static_cast<int>(expected) + 1);
    EXPECT_TRUE(out.ended) << "more keys than expected";
    return out.keys;
}

class CallerKeyFolding : public testing::TestWithParam<FoldCase> {};

TEST_P(CallerKeyFolding, GivesTheKeysTheCallerMeant) {
    const FoldCase& c = GetParam();
    EXPECT_EQ(KeysRead(c.arrivals, c.keys.size()), c.keys);
}

void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Input, CallerKeyFolding,
    testing::Values(
        FoldCase{"UpAndDownBothIntroducers", {{0, "\x1b[A\x1b[B\x1bOA\x1bOB"}}, {'8', '2', '8', '2'}},
        FoldCase{"LeftAndRightAreNothing",
                 {{0,
                   "\x1b[C\x1b[D\x1bOC\x1bOD"
                   "x"}},
                 {'x'}},
        FoldCase{"CursorKeysBetweenOtherTyping", {{0, "a\x1b[Bb\x1b[A\r"}}, {'a', '2', 'b', '8', 13}},
        FoldCase{"EnterAsCrLfIsOneCr", {{0, "\r\n2\r\n"}}, {13, '2', 13}},
        FoldCase{"ALoneLfIsEnterAndTheLfOfACrLfGoes", {{0, "\n\r\r\n\n\n\rx\n"}}, {13, 13, 13, 13, 13, 13, 'x', 13}},
        FoldCase{"MovesAreNothingWhereNoMoveIsAsked",
                 {{0,
                   "\x1b[5~\x1b[6~\x1b[H\x1b[1~\x1b[7~\x1bOH\x1b[F\x1b[4~\x1b[8~\x1bOF"
                   "x"}},
                 {'x'}},
        FoldCase{"ACrLfSplitAcrossReads", {{0, "\r"}, {30, "\n"}, {60, "x"}}, {13, 'x'}},
        FoldCase{"ALoneEsc", {{0, "\x1b"}}, {27}},
        FoldCase{"OtherKeysAfterAnEscComeAsTheyCame",
                 {{0,
                   "\x1b[2~"
                   "\x1bOP"
                   "\x1bx"
                   "\x1b[1;5A"}},
                 {27, '[', '2', '~', 27, 'O', 'P', 27, 'x', 27, '[', '1', ';', '5', 'A'}},
        FoldCase{"AnEscBeforeACursorKey", {{0, "\x1b\x1b[B"}}, {27, '2'}},
        FoldCase{"ACursorKeySplitAcrossReadsWithin50Ms", {{0, "\x1b"}, {20, "["}, {45, "B"}}, {'2'}},
        FoldCase{"ACursorKeyWhoseRestComesLate", {{0, "\x1b"}, {80, "[B"}}, {27, '[', 'B'}},
        FoldCase{"ACursorKeyWhoseLetterComesLate", {{0, "\x1b["}, {70, "A"}}, {27, '[', 'A'}}),
    test_support::ByName);

// A menu's wait: every byte form of PgUp, PgDn, Home and End, whole or
// split within 50 ms, is its move; the same bytes coming later are the keys
// they are one by one. Plain keys still come as DoorReadKey gives them.
struct MoveCase {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<std::string> keys;  // a move's name, or the key as one character
};

std::string Shown(const DoorKey& key) {
    switch (key.move) {
    case CallerMove::kPageUp: return "PgUp";
    case CallerMove::kPageDown: return "PgDn";
    case CallerMove::kHome: return "Home";
    case CallerMove::kEnd: return "End";
    case CallerMove::kNone: break;
    }
    return std::string(1, static_cast<char>(key.key));
}

class CallerMoves : public testing::TestWithParam<MoveCase> {};

TEST_P(CallerMoves, AreTheMovesInAMenusWait) {
    const MoveCase& c = GetParam();
    BootDoor(kRemote);
    for (const Arrival& a : c.arrivals) pc::test::CallerSendsAt(kCom, a.at_ms, a.bytes);
    std::vector<std::string> keys;
    bool finished = false;
    pc::test::Run([&] {
        for (std::size_t i = 0; i <= c.keys.size(); ++i) keys.push_back(Shown(DoorReadMenuKey()));
        finished = true;
    });
    EXPECT_FALSE(finished) << "more keys than expected";
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(StatusLine.StatusHelpShown, 0) << "a caller's Home reached the sysop's keys";
}

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Input, CallerMoves,
    testing::Values(MoveCase{"PageKeys", {{0, "\x1b[5~\x1b[6~"}}, {"PgUp", "PgDn"}},
                    MoveCase{"HomeInEveryForm", {{0, "\x1b[H\x1b[1~\x1b[7~\x1bOH"}}, {"Home", "Home", "Home", "Home"}},
                    MoveCase{"EndInEveryForm", {{0, "\x1b[F\x1b[4~\x1b[8~\x1bOF"}}, {"End", "End", "End", "End"}},
                    MoveCase{"BesideOtherKeys", {{0, "a\x1b[6~\x1b[B\r"}}, {"a", "PgDn", "2", "\r"}},
                    MoveCase{"SplitAcrossReadsWithin50Ms", {{0, "\x1b["}, {20, "6"}, {45, "~"}}, {"PgDn"}},
                    MoveCase{"WhoseEndComesLate", {{0, "\x1b[6"}, {80, "~"}}, {"\x1b", "[", "6", "~"}},
                    MoveCase{"ALoneLfIsEnter", {{0, "\n"}}, {"\r"}}),
    test_support::ByName);

// The Esc key is known once 50 ms have passed with nothing after it, and no
// later than the next millisecond's look.
TEST(CallerEsc, IsReturnedFiftyMillisecondsAfterItCame) {
    BootDoor(kRemote);
    pc::test::CallerSendsAt(kCom, 1000, "\x1b");
    Outcome out = ReadKeys(1);
    ASSERT_EQ(out.keys, std::vector<int>{27});
    EXPECT_GE(out.end_ms, 1050u);
    EXPECT_LE(out.end_ms, 1053u);
}

// A cursor key typed ahead, already whole in the ring, waits for nothing.
TEST(CallerEsc, ACursorKeyTypedAheadIsReturnedAtOnce) {
    BootDoor(kRemote);
    pc::test::CallerSends(kCom, "\x1b[B");
    pc::test::AdvanceMs(10);
    const uint64_t start_ms = pc::PcMillis();
    Outcome out = ReadKeys(1);
    ASSERT_EQ(out.keys, std::vector<int>{'2'});
    EXPECT_LE(out.end_ms, start_ms + 1);
}

// The console's keys come already decoded by the sysop's terminal: its ESC
// is returned at once and nothing of it is folded.
TEST(ConsoleKeys, AreNeverFolded) {
    BootDoor(kRemote);
    pc::test::PushKeys("\x1b[B\r\n");
    Outcome out = ReadKeys(5);
    EXPECT_EQ(out.keys, (std::vector<int>{27, '[', 'B', 13, 10}));
    EXPECT_LE(out.end_ms, 1u);
}

// The console still wins when both sides have something; the caller's
// cursor key is then the next key.
TEST(ConsoleKeys, StillComeBeforeAWaitingCursorKey) {
    BootDoor(kRemote);
    pc::test::CallerSends(kCom, "\x1b[A");
    pc::test::PushKey('k');
    pc::test::AdvanceMs(10);
    Outcome out = ReadKeys(2);
    EXPECT_EQ(out.keys, (std::vector<int>{'k', '8'}));
}

// Keys that make nothing still count as the caller's typing: Left pressed
// every minute keeps the idle limit away, as any key does.
TEST(CallerKeyFolding, KeysThatMakeNothingStartTheIdleCountAgain) {
    BootDoor(kRemote);
    for (uint64_t at_ms = 50'000; at_ms <= 400'000; at_ms += 50'000) pc::test::CallerSendsAt(kCom, at_ms, "\x1b[D");
    pc::test::CallerSendsAt(kCom, 420'000, "q");
    Outcome out = ReadKeys(1);
    ASSERT_FALSE(out.ended);
    EXPECT_EQ(out.keys, std::vector<int>{'q'});
}

// A chat reads the caller's bytes itself: a cursor key and a CR LF reach it
// byte by byte, each shown in the caller's colour, and the wait after the
// chat finds nothing of them left.
TEST(CallerKeyFolding, LeavesAChatEveryByte) {
    BootDoor(kRemote);
    pc::test::CallerSends(kCom, "\x1b[A\r\n");
    pc::test::PushKey(0, kF10);
    pc::test::PushKeyAt(500, 27);  // the sysop ends the chat
    pc::test::PushKeyAt(2000, 'k');
    Outcome out = ReadKeys(1);
    EXPECT_EQ(out.keys, std::vector<int>{'k'});
    const std::string cyan = "\x1b[0;1;36;40m";
    const std::string sent = pc::test::CallerReceived(kCom);
    EXPECT_NE(sent.find(cyan + "\x1b" + cyan + "[" + cyan + "A" + cyan), std::string::npos) << sent;
    EXPECT_NE(sent.find(cyan + "\x1b[0;37;40m\r\n"), std::string::npos) << sent;  // the CR
    EXPECT_NE(sent.find(cyan + "\n"), std::string::npos) << sent;                 // and its LF
}

}  // namespace
