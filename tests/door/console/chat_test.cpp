// Chat mode on the test back-end: the sysop's typing on the local screen, the
// word wrap at the edge, the sysop keys inside a chat, and the screen put
// back after ESC.
#include <gtest/gtest.h>

#include "console_fixture.h"
#include "door/console/shell.h"
#include "door/io/input.h"
#include "support/by_name.h"
#include "support/text.h"

namespace {

using test_support::TrimRight;

using namespace console_test;

constexpr uint8_t kAltD = 0x20, kF9 = 0x43, kF10 = 0x44;
constexpr uint8_t kAttrSysop = 0x0F, kAttrMessage = 0x0D;

// Runs a chat to its end: with ESC among the keys the chat returns; with F9
// the door ends inside it and the chat screen is left as it stood. An F9 an
// hour later ends a chat whose keys went astray, so a fault fails the test
// instead of hanging it.
int RunChat() {
    pc::test::PushKeyAt(3'600'000, 0, kF9);
    return pc::test::Run([] { ChatMode(); });
}

std::string RowText(int row) { return test_support::TrimRight(pc::test::ScreenRow(row)); }

// The chat starts below what was shown: from (1,1) of a clear window the
// messages take rows 2-3 and typing starts in column 1 of row 4.
constexpr int kFirstChatRow = 4;

struct KeysCase {
    const char* name;
    std::string keys;               // the sysop's keys, F9 appended
    std::vector<std::string> rows;  // expected rows from kFirstChatRow on, trailing blanks trimmed
    int cursor_x, cursor_y;
};

class ChatSysopKeys : public ::testing::TestWithParam<KeysCase> {};

TEST_P(ChatSysopKeys, AreShownAtOnceInTheSysopsColour) {
    const KeysCase& c = GetParam();
    BootDoorScreen();
    Typist typist;
    typist.Keys(c.keys);
    typist.Key(0, kF9);
    EXPECT_EQ(RunChat(), 0);
    EXPECT_EQ(RowText(2), "Chat mode entered..........");
    EXPECT_EQ(pc::test::ScreenAttr(1, 2), kAttrMessage);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
        EXPECT_EQ(RowText(kFirstChatRow + static_cast<int>(i)), c.rows[i]) << "chat row " << i;
    EXPECT_EQ(pc::ConWhereX(), c.cursor_x);
    EXPECT_EQ(pc::ConWhereY(), c.cursor_y);
    if (!c.rows.empty() && !c.rows[0].empty()) {
        EXPECT_EQ(pc::test::ScreenAttr(1, kFirstChatRow), kAttrSysop);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ChatSysopKeys,
    ::testing::Values(KeysCase{"Letters", "Hello", {"Hello"}, 6, 4},
                      // Enter gives an empty line between two lines of chat.
                      KeysCase{"EnterLeavesAnEmptyLine", "Hi\rYo", {"Hi", "", "Yo"}, 3, 6},
                      // Backspace in column 1 does nothing; elsewhere it blanks the cell to the left.
                      KeysCase{"BackspaceAtLineStartAndInside", "\b\bab\bc", {"ac"}, 3, 4},
                      KeysCase{"SpacesAreWrittenAsTheyAre", "a  b", {"a  b"}, 5, 4},
                      // A tab is a character like any other: the local screen expands it.
                      KeysCase{"Tab", "a\tb", {"a       b"}, 10, 4},
                      KeysCase{"HighBytesShowTheirGlyphs", "\xb0\xdb\xfe", {"\xb0\xdb\xfe"}, 4, 4}),
    test_support::ByName);

// The word wrap at column 80, typed by the sysop from column 1 of a blank row.
struct WrapCase {
    const char* name;
    std::string keys;
    std::vector<std::string> rows;
};

class ChatWordWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(ChatWordWrap, CarriesThePartialWordToTheNextLine) {
    const WrapCase& c = GetParam();
    BootDoorScreen();
    Typist typist;
    typist.Keys(c.keys);
    typist.Key(0, kF9);
    EXPECT_EQ(RunChat(), 0);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
        EXPECT_EQ(RowText(kFirstChatRow + static_cast<int>(i)), c.rows[i]) << "chat row " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Edge, ChatWordWrap,
    ::testing::Values(
        // No space on the row: the 80th letter lands in column 80 and the line wraps.
        WrapCase{"NoSpaceWrapsWhereTheEdgeFalls", std::string(85, 'x'), {std::string(80, 'x'), "xxxxx"}},
        // The letters after the last space move down, the new letter follows.
        WrapCase{"PartialWordMovesDown", "abc " + std::string(75, 'w') + "Z", {"abc", std::string(75, 'w') + "Z"}},
        // A space in column 79: nothing is erased, a space goes to column 80,
        // the wrap and a CR LF leave an empty row, the letter starts the next.
        WrapCase{"SpaceInColumn79", std::string(78, 'a') + " Z", {std::string(78, 'a'), "", "Z"}},
        // Column 1 is not looked at for a space.
        WrapCase{"SpaceOnlyInColumn1", " " + std::string(79, 'q') + "r", {" " + std::string(79, 'q'), "r"}}),
    test_support::ByName);

TEST(Chat, AMovedWordKeepsTheSpaceAtTheEndOfTheFirstLine) {
    BootDoorScreen();
    Typist typist;
    typist.Keys("abc " + std::string(75, 'w') + "Z");
    typist.Key(0, kF9);
    RunChat();
    // Column 4 holds the typed space, column 5 the space written before CR LF.
    EXPECT_EQ(pc::test::ScreenRow(kFirstChatRow).substr(0, 6), "abc   ");
    EXPECT_EQ(pc::test::ScreenAttr(5, kFirstChatRow), kAttrSysop);
    EXPECT_EQ(pc::ConWhereX(), 77);
    EXPECT_EQ(pc::ConWhereY(), kFirstChatRow + 1);
}

TEST(Chat, EscapeEndsTheChatAndPutsTheEarlierScreenBackExactly) {
    BootDoorScreen();
    DrawBusyScreen();
    const std::vector<uint8_t> before = Snapshot();
    const uint8_t attr_before = CurrentAttr;
    Typist typist;
    typist.Keys("Hello there, how are you?\r" + std::string(100, 'k'));
    typist.Key(27);
    const uint64_t start_ms = pc::PcMillis();
    EXPECT_EQ(RunChat(), 0);
    EXPECT_TRUE(SameCells(before, Snapshot()));
    EXPECT_EQ(pc::ConWhereX(), 9);
    EXPECT_EQ(pc::ConWhereY(), 12);
    EXPECT_EQ(CurrentAttr, attr_before);
    EXPECT_EQ(Chat.ChatActive, 0);
    EXPECT_GE(pc::PcMillis() - start_ms, 1000u);  // the pause after "Chat mode ended"
}

TEST(Chat, F10FromAKeyWaitChatsAndTheWaitCarriesOn) {
    BootDoorScreen();
    DrawBusyScreen();
    const std::vector<uint8_t> before = Snapshot();
    pc::test::PushKey(0, kF10);
    pc::test::PushKeys("hi");
    pc::test::PushKey(27);
    pc::test::PushKey('y');
    uint8_t key = 0;
    EXPECT_EQ(pc::test::Run([&] { key = DoorReadKey(); }), 0);
    EXPECT_EQ(key, 'y');
    EXPECT_TRUE(SameCells(before, Snapshot(), 1, 23));
}

TEST(Chat, F10InsideAChatDoesNothing) {
    BootDoorScreen();
    pc::test::PushKey('a');
    pc::test::PushKey(0, kF10);
    pc::test::PushKey('b');
    pc::test::PushKey(0, kF9);
    RunChat();
    EXPECT_EQ(RowText(2), "Chat mode entered..........");
    EXPECT_EQ(RowText(kFirstChatRow), "ab");  // no second chat began
    EXPECT_EQ(Chat.ChatActive, 1);
}

TEST(Chat, AltDInsideAChatReturnsToTheChatWithItsScreenIntact) {
    pc::test::Options options;
    options.env["COMSPEC"] = "C:\\COMMAND.COM";
    BootDoorScreen(options);
    DrawBusyScreen();
    ScreenImage before;
    SaveScreen(1, 1, 80, 25, before.bytes);
    int runs = 0;
    pc::test::SetProgramRunner([&](const std::string&, const std::string&) {
        ++runs;
        pc::ConWriteText("C:\\>exit");  // what the interpreter leaves behind
        return uint16_t{0};
    });
    pc::test::PushKeys("ab");
    pc::test::PushKey(0, kAltD);
    pc::test::PushKeys("c");
    pc::test::PushKey(0, kF9);
    RunChat();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(std::memcmp(Chat.ChatScreen.bytes, before.bytes, sizeof before.bytes), 0);
    // The chat went on from the cursor's row (12) of the busy screen, over
    // what stood there, and the shell came back into it.
    EXPECT_EQ(pc::test::ScreenRow(13).substr(0, 27), "Chat mode entered..........");
    EXPECT_EQ(pc::test::ScreenRow(15).substr(0, 4), "abce");
    EXPECT_EQ(pc::test::ScreenAttr(3, 15), kAttrSysop);
    EXPECT_EQ(pc::test::ScreenAttr(4, 15), 0x6E);  // the picture's own cell (14 on 6)
    EXPECT_EQ(pc::ConWhereX(), 4);
}

TEST(Chat, TheStatusAreaIsRefreshedAboutOnceAMinuteAcrossMidnight) {
    pc::test::Options options;
    options.start_seconds_since_midnight = 23 * 3600 + 59 * 60 + 30;
    BootDoorScreen(options);
    // Nothing is typed for just over two minutes, then the door is ended so
    // that the status area is seen as the chat last drew it.
    pc::test::PushKeyAt(125'000, 0, kF9);
    RunChat();
    EXPECT_EQ(pc::test::ScreenRow(24).substr(65, 14), "Time On  :   2");
}

TEST(Chat, WithAnsiOffTheTextIsWrittenWithoutColoursAndTheCursorStaysPut) {
    BootDoorScreen();
    DoorSession.AnsiEnabled = 0;
    pc::ConGotoXY(5, 3);
    pc::test::PushKeys("hi");
    pc::test::PushKey(27);
    RunChat();
    EXPECT_EQ(pc::test::ScreenAttr(1, 1), 0x07);
    // No cursor move without ANSI: it is left in row 23 by the re-send.
    EXPECT_EQ(pc::ConWhereY(), 23);
}

}  // namespace
