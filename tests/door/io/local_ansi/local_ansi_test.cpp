// The local ANSI interpreter: one table of byte streams and the screen they
// must leave, run whole, split at every byte position, and byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/io/current_attr.h"
#include "door/io/local_ansi.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "platform/test/test_speaker.h"
#include "support/by_name.h"
#include "support/text.h"
#include "support/door_test.h"
#include "viewer/door_state.h"

namespace {

using test_support::TrimRight;

using namespace std::string_literals;

// Kept as a std::string so that E + "[5H" joins strings; with two plain literals the + would be
// pointer arithmetic and would not compile.
const std::string E = "\x1b";

// Rows count from 1. The text must spell out leading blanks, since only the trailing ones are cut
// before the comparison.
struct RowText {
    int y;
    std::string text;  // the row's characters, trailing blanks cut
};
// Only the cells a case lists are compared, so a case names the edges of what it changed and a
// neighbour that must stay as it was.
struct CellAttr {
    int x, y;
    // The PC attribute byte: bits 0-2 foreground, bit 3 bright, bits 4-6 background, bit 7 blink.
    // ESC[1;5;33;44m gives 6 + 8 for bright yellow, 10h for blue and 80h for blink, which is 9Eh.
    uint8_t attr;
};
// The tables fill this by position, so a new field goes at the end with a default; otherwise the
// shorter rows would shift or stop compiling.
struct AnsiCase {
    const char* name;
    // A plain literal turned into a std::string ends at its first NUL, so inputs that hold one
    // carry the s suffix, as "A\0B"s does to keep its three bytes.
    std::string input;
    // Counted from 1 within the 80 by 23 window. The wrap is immediate: 80 characters put the
    // cursor at 1,2, and a CR LF after them takes it to 1,3.
    int x, y;                   // cursor afterwards
    uint8_t attr;               // CurrentAttr afterwards
    std::vector<RowText> rows;  // every row not listed must be blank
    std::vector<CellAttr> attrs = {};
    // The length counts the ESC itself: ESC[1;3 left open is 5. It is 0 once a sequence has ended,
    // and also while a private sequence is still being read under the whole rules.
    int esc_len = 0;  // EscBuffer length afterwards
    // The beeps of one run, so the count has to start from 0 after each FreshScreen; the split
    // test compares the same number again for every split.
    int beeps = 0;
    bool ice = false;  // bit 7 a bright background afterwards
};

// Pads a row up to the column where drawing began. Thirty characters from column 75 fill 75-80,
// hence Spaces(74) and six letters, and the other 24 go to the next row, leaving the cursor in
// column 25. A negative n would become a huge size and throw.
std::string Spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// clang-format off
const std::vector<AnsiCase> kCases = {
    {"plain text", "Hi", 3, 1, 0x07, {{1, "Hi"}}, {{1, 1, 0x07}}},
    {"control codes show their glyphs", "\x01\x1a\x0e\x1f", 5, 1, 0x07, {{1, "\x01\x1a\x0e\x1f"}}},
    {"NUL is ignored in text", "A\0B"s, 3, 1, 0x07, {{1, "AB"}}},
    {"control glyphs inside a long run are drawn", "0123456789\x01" "abcdefghijklmnopqrstuvwxyz\x1f" "ABCDEFGHIJ", 49, 1,
     0x07, {{1, "0123456789\x01" "abcdefghijklmnopqrstuvwxyz\x1f" "ABCDEFGHIJ"}}},
    {"a long run wraps at column 80 wherever it started", E + "[1;75H" + std::string(30, 'w'), 25, 2, 0x07,
     {{1, Spaces(74) + "wwwwww"}, {2, std::string(24, 'w')}}},
    {"BEL beeps without moving", "A\aB", 3, 1, 0x07, {{1, "AB"}}, {}, 0, 1},

    // Colours.
    {"bright stays across a colour change", E + "[1;31m" + E + "[32mX", 2, 1, 0x0A, {{1, "X"}}, {{1, 1, 0x0A}}},
    {"ESC[m is not recognised", E + "[1;31m" + E + "[mX", 2, 1, 0x0C, {{1, "X"}}, {{1, 1, 0x0C}}},
    {"ESC[1;m: bright, then the empty parameter resets", E + "[1;31m" + E + "[1;mX", 2, 1, 0x07, {{1, "X"}}, {{1, 1, 0x07}}},
    {"empty parameter between two reads as 0", E + "[1;;32mX", 2, 1, 0x02, {{1, "X"}}},
    {"blink, bright, foreground, background", E + "[1;5;33;44mX", 2, 1, 0x9E, {{1, "X"}}, {{1, 1, 0x9E}}},
    {"background keeps foreground and blink", E + "[5;31;47m" + E + "[40m", 1, 1, 0x84, {}},
    {"foreground keeps background, bright and blink", E + "[1;5;44m" + E + "[30m", 1, 1, 0x98, {}},
    {"unknown SGR parameters change nothing", E + "[1;31m" + E + "[7;22;38;39;48;49;100m", 1, 1, 0x0C, {}},
    {"0 in the middle resets", E + "[1;44;0;32m", 1, 1, 0x02, {}},
    {"every ANSI colour to its PC number", E + "[30;41m" + E + "[31;42m" + E + "[32;43m" + E + "[33;44m" + E + "[34;45m" + E + "[35;46m" + E + "[36;47m" + E + "[37;40m", 1, 1, 0x07, {}},
    {"ANSI 34 and 46 are PC blue on cyan", E + "[34;46m", 1, 1, 0x31, {}},

    // Cursor position.
    {"ESC[5H: row 5, column 1", E + "[5H", 1, 5, 0x07, {}},
    {"ESC[5;H does not move", E + "[2;3H" + E + "[5;H", 3, 2, 0x07, {}},
    {"ESC[;5H is dropped at the ; and 5H drawn", E + "[;5H", 3, 1, 0x07, {{1, "5H"}}},
    {"row then column", E + "[5;10H", 10, 5, 0x07, {}},
    {"F is a position too", E + "[7;20F", 20, 7, 0x07, {}},
    {"parameters after the column are ignored", E + "[5;10;99H", 10, 5, 0x07, {}},
    {"two ; before the column do nothing", E + "[3;4H" + E + "[5;;10H", 4, 3, 0x07, {}},
    {"lower-case f is not recognised", E + "[5;10f", 1, 1, 0x07, {}},
    {"targets outside the window are ignored", E + "[3;4H" + E + "[24;1H" + E + "[1;81H" + E + "[0;5H" + E + "[5;0H" + E + "[0H", 4, 3, 0x07, {}},
    {"numbers wrap modulo 65536", E + "[65541;65546H", 10, 5, 0x07, {}},
    {"huge numbers land outside and are ignored", E + "[3;4H" + E + "[99999;99999H", 4, 3, 0x07, {}},
    {"ESC[H homes", E + "[5;10H" + E + "[H", 1, 1, 0x07, {}},
    {"ESC[F homes", E + "[5;10H" + E + "[F", 1, 1, 0x07, {}},
    {"bottom-right corner of the window", E + "[23;80H", 80, 23, 0x07, {}},

    // Relative moves.
    {"up", E + "[5;10H" + E + "[A", 10, 4, 0x07, {}},
    {"down", E + "[5;10H" + E + "[B", 10, 6, 0x07, {}},
    {"right", E + "[5;10H" + E + "[C", 11, 5, 0x07, {}},
    {"left", E + "[5;10H" + E + "[D", 9, 5, 0x07, {}},
    {"moves with counts", E + "[5;10H" + E + "[3A" + E + "[4B" + E + "[2C" + E + "[5D", 7, 6, 0x07, {}},
    {"moves past the edge are not clamped", E + "[5;10H" + E + "[10A" + E + "[99C" + E + "[71C" + E + "[10D" + E + "[19B", 10, 5, 0x07, {}},
    {"up from row 1 and left from column 1", E + "[A" + E + "[D", 1, 1, 0x07, {}},
    {"a count of 0 stays", E + "[5;10H" + E + "[0A" + E + "[0C", 10, 5, 0x07, {}},
    {"a huge count does not wrap back into the window", E + "[5;10H" + E + "[65535B" + E + "[65535A" + E + "[65530C", 10, 5, 0x07, {}},
    {"right to column 80", E + "[79C", 80, 1, 0x07, {}},

    // Erasing.
    {"ESC[K clears to the end of the row in CurrentAttr", "ABCDEF" + E + "[1;3H" + E + "[1;37;44m" + E + "[K", 3, 1, 0x1F, {{1, "AB"}}, {{2, 1, 0x07}, {3, 1, 0x1F}, {80, 1, 0x1F}, {1, 2, 0x07}}},
    {"ESC[0K is ignored", "ABCDEF" + E + "[1;3H" + E + "[0K", 3, 1, 0x07, {{1, "ABCDEF"}}},
    {"ESC[2J clears the window and homes", "ABC\r\nDEF" + E + "[1;44m" + E + "[2J", 1, 1, 0x1F, {}, {{1, 1, 0x1F}, {80, 23, 0x1F}}},
    {"other J values are ignored", "ABC" + E + "[J" + E + "[0J" + E + "[1J" + E + "[3J", 4, 1, 0x07, {{1, "ABC"}}},
    {"form feed clears the window and homes", "ABC\r\nDEF" + E + "[1;44m\x0c", 1, 1, 0x1F, {}, {{1, 1, 0x1F}, {80, 23, 0x1F}}},

    // Save and restore.
    {"ESC[u returns to the saved cell", E + "[5;10H" + E + "[s" + E + "[20;70HX" + E + "[u", 10, 5, 0x07, {{20, Spaces(69) + "X"}}},
    {"ESC[3s is ignored", E + "[5;10H" + E + "[s" + E + "[7;7H" + E + "[3s" + E + "[1;1H" + E + "[u", 10, 5, 0x07, {}},
    {"ESC[3u is ignored", E + "[5;10H" + E + "[s" + E + "[7;7H" + E + "[3u", 7, 7, 0x07, {}},
    {"ESC[u before any save homes", E + "[5;10H" + E + "[u", 1, 1, 0x07, {}},

    // A lone ESC.
    {"ESC x draws the ESC glyph and the x", E + "x", 3, 1, 0x07, {{1, "\x1bx"}}},
    {"ESC ESC [A: one glyph, then up", E + "[5;1H" + E + E + "[A", 2, 4, 0x07, {{5, "\x1b"}}},
    {"NUL after a lone ESC shows its glyph", E + "\0"s, 3, 1, 0x07, {{1, "\x1b\0"s}}},
    {"TAB, FF and DEL after a lone ESC show glyphs", E + "\t" + E + "\x0c" + E + "\x7f", 7, 1, 0x07, {{1, "\x1b\t\x1b\x0c\x1b\x7f"}}},
    {"BS after a lone ESC is a plain step left", "AB" + E + "\b", 3, 1, 0x07, {{1, "AB\x1b"}}},
    {"CR after a lone ESC is carried out", "AB" + E + "\rX", 2, 1, 0x07, {{1, "XB\x1b"}}},
    {"LF after a lone ESC is carried out", "A" + E + "\nB", 4, 2, 0x07, {{1, "A\x1b"}, {2, "  B"}}},
    {"BEL after a lone ESC beeps", E + "\a", 2, 1, 0x07, {{1, "\x1b"}}, {}, 0, 1},

    // Sequences that end on an unexpected byte: the byte is swallowed.
    {"CR right after ESC [ is swallowed", "AB" + E + "[\rX", 4, 1, 0x07, {{1, "ABX"}}},
    {"CR inside the parameters is swallowed", "AB" + E + "[12\rX", 4, 1, 0x07, {{1, "ABX"}}},
    {"ESC inside the parameters is swallowed", E + "[1" + E + "[31mX", 6, 1, 0x07, {{1, "[31mX"}}},
    {"a private marker ends the sequence", E + "[?25hX", 5, 1, 0x07, {{1, "25hX"}}},
    {"ESC[M (music) ends at the M; the rest is text", E + "[MT120\x0e", 6, 1, 0x07, {{1, "T120\x0e"}}},
    {"parameters past 255 characters are not stored", E + "[1;31m" + E + "[0" + std::string(260, ';') + "1mX", 2, 1, 0x07, {{1, "X"}}, {{1, 1, 0x07}}},
    {"a sequence left open waits", E + "[1;3", 1, 1, 0x07, {}, {}, 5},
    {"an open sequence stops growing at 255", E + "[" + std::string(1000, '1'), 1, 1, 0x07, {}, {}, 255},

    // Backspace and tab.
    {"BS blanks the cell to its left", "ABC\b", 3, 1, 0x07, {{1, "AB"}}},
    {"DEL is a backspace too", "ABC\x7f", 3, 1, 0x07, {{1, "AB"}}},
    {"BS blanks in CurrentAttr", "ABC" + E + "[44m\b", 3, 1, 0x17, {{1, "AB"}}, {{3, 1, 0x17}, {2, 1, 0x07}}},
    {"BS and DEL in column 1 do nothing", "\b\x7f", 1, 1, 0x07, {}},
    {"BS never goes back to the row above", "A\r\n\b", 1, 2, 0x07, {{1, "A"}}},
    {"TAB from column 1 stops in column 9", "\tX", 10, 1, 0x07, {{1, Spaces(8) + "X"}}},
    {"TAB from column 8 writes one space", "1234567\tX", 10, 1, 0x07, {{1, "1234567 X"}}},
    {"TAB on a stop writes eight spaces", "12345678\tX", 18, 1, 0x07, {{1, "12345678" + Spaces(8) + "X"}}},
    {"TAB from column 75 ends on the next row", E + "[1;75H\tX", 2, 2, 0x07, {{2, "X"}}},
    {"TAB spaces take CurrentAttr", E + "[44m\t", 9, 1, 0x17, {}, {{1, 1, 0x17}, {8, 1, 0x17}, {9, 1, 0x07}}},
    {"TAB at the end of the bottom row scrolls", E + "[23;1HA" + E + "[23;75H\t", 1, 23, 0x07, {{22, "A"}}},

    // Wrap and scroll.
    {"no deferred wrap: 80 characters then CR LF leave an empty row", std::string(80, 'A') + "\r\n", 1, 3, 0x07, {{1, std::string(80, 'A')}}},
    {"column 80 of the bottom row scrolls at once", E + "[23;80HX", 1, 23, 0x07, {{22, Spaces(79) + "X"}}},
    {"LF on the bottom row scrolls in CurrentAttr", "TOP" + E + "[23;1HBOT" + E + "[44m\n", 4, 23, 0x17, {{22, "BOT"}}, {{1, 23, 0x17}, {80, 23, 0x17}, {1, 22, 0x07}}},
};
// clang-format on

// The same interpreter under the whole rules, for today's art: a private
// sequence is read to its final byte and ignored but for the iCE switch;
// every other sequence is read as in the table above.
// clang-format off
const std::vector<AnsiCase> kWholeCases = {
    {"private sequences are read whole", E + "[?7h" + E + "[=1;2c" + E + "[>0q" + E + "[<5uX", 2, 1, 0x07, {{1, "X"}}},
    {"intermediates are part of it", E + "[?1 $pX", 2, 1, 0x07, {{1, "X"}}},
    {"a control inside is not carried out", E + "[?7\r\bhX", 2, 1, 0x07, {{1, "X"}}},
    {"ESC[?33h makes blink a bright background", E + "[?33h" + E + "[5;44mX", 2, 1, 0x97, {{1, "X"}},
     {{1, 1, 0x97}}, 0, 0, true},
    {"ESC[?33l makes it blink again", E + "[?33h" + E + "[?33l", 1, 1, 0x07, {}, {}, 0, 0, false},
    {"only ESC[?33h switches", E + "[?331h" + E + "[?3h" + E + "[=33h", 1, 1, 0x07, {}, {}, 0, 0, false},
    {"an ESC cuts it off and opens a sequence", E + "[?7" + E + "[1;31mX", 2, 1, 0x0C, {{1, "X"}}},
    {"a byte from 80h up cuts it off and is drawn", E + "[?7\xdbX", 3, 1, 0x07, {{1, "\xdbX"}}},
    {"sequences without a marker keep their quirks", E + "[;5H" + E + "[1?5hX", 6, 1, 0x07, {{1, "5H5hX"}}},
    {"unfinished, it is still being read", "A" + E + "[?3", 2, 1, 0x07, {{1, "A"}}},
};
// clang-format on

// Rows 24-25 belong to the status area; nothing the interpreter does may
// reach them.
const std::string kStatus24 = "STATUS ROW 24";
// Differs from row 24's text on purpose: if a scroll took in the status area, this text would turn
// up in row 24 and fail the comparison there.
const std::string kStatus25 = "STATUS ROW 25";

// Puts the screen, the colour and the rules in one known state before each run. The status rows
// are drawn first, under a full window, and only then is the window cut to 23 rows, so anything
// that reaches past it shows as damage.
void FreshScreen(LocalSequences rules) {
    test_support::BootDoor();
    // Set after the boot, so the case's rules hold whatever the boot leaves in the variable.
    LocalSequenceRules = rules;
    pc::ConTakeOver();  // as the door has it: the bulk console path, no plain lines
    // Positions are relative to the window, so rows 24 and 25 can be written only while it spans
    // all 25 rows.
    pc::ConWindow(1, 1, 80, 25);
    // No case in the tables ends in this colour, so a clear or a scroll that spills into row 24
    // shows up in its attribute even where the text would be blank anyway.
    CurrentAttr = 0x70;
    pc::ConGotoXY(1, 24);
    pc::ConWriteText(kStatus24.c_str());
    pc::ConGotoXY(1, 25);
    pc::ConWriteText(kStatus25.c_str());
    // From here on the bottom row is 23. The clear below then leaves the status rows alone, and a
    // line feed on row 23 has to scroll rows 1-23 only.
    pc::ConWindow(1, 1, 80, 23);
    // Goes before the clear, because cases expect 0x07 in cells they never wrote, such as column 9
    // after a tab in another colour.
    CurrentAttr = 0x07;
    pc::ConClrScr();
}

// Compares everything a case states with the machine's state. The checks are EXPECTs, so one run
// reports each difference it finds instead of stopping at the first; the trace adds the case's
// name and how its bytes were fed.
void ExpectScreen(const AnsiCase& c, const std::string& how) {
    SCOPED_TRACE(std::string(c.name) + " (" + how + ")");
    EXPECT_EQ(pc::ConWhereX(), c.x);
    EXPECT_EQ(pc::ConWhereY(), c.y);
    EXPECT_EQ(CurrentAttr, c.attr);
    // For most cases this expects 0, which catches a sequence that drew the right picture but left
    // its bytes in the buffer to spoil the next write.
    EXPECT_EQ(LocalAnsi.EscBuffer.len, c.esc_len);
    EXPECT_EQ(pc::test::BeepsSounded(), c.beeps);
    // The two are opposites: bit 7 means a bright background exactly when blinking is off. Cases
    // that don't mention it therefore require blink to be still enabled.
    EXPECT_EQ(!pc::BiosBlinkEnabled(), c.ice);
    // Walks every row of the window rather than the listed ones, so a stray character in a row the
    // case doesn't name fails too.
    for (int y = 1; y <= 23; ++y) {
        std::string expected;
        // An unlisted row keeps the empty string and must be blank. If a row were listed twice the
        // last entry would win, and a y outside 1-23 would never be compared.
        for (const RowText& r : c.rows)
            if (r.y == y) expected = r.text;
        // Only the screen's side is trimmed, so an expected text must not end in a blank. A final
        // NUL glyph has to survive the trimming, as the case of a NUL after a lone ESC needs it.
        EXPECT_EQ(TrimRight(pc::test::ScreenRow(y)), expected) << "row " << y;
    }
    // Checked apart from the text, since a cleared cell looks blank in any colour; after ESC[K in
    // 1Fh only the attribute shows that columns 3 to 80 were filled.
    for (const CellAttr& a : c.attrs) EXPECT_EQ(pc::test::ScreenAttr(a.x, a.y), a.attr) << "cell " << a.x << "," << a.y;
    EXPECT_EQ(TrimRight(pc::test::ScreenRow(24)), kStatus24);
    EXPECT_EQ(TrimRight(pc::test::ScreenRow(25)), kStatus25);
    // One cell stands for the row's colour; the text check above covers the rest of row 24.
    EXPECT_EQ(pc::test::ScreenAttr(1, 24), 0x70);
}

// Points into the string without copying, so it is valid only while the string lives unchanged.
// The length must be passed beside it, as the bytes may include NULs.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Feeds a part through LocalWrite when it fits a String255, else in bulk.
void Feed(const std::string& part) {
    // 255 is the most a String255 holds. The 1002-byte input split at 255 sends its first part
    // through LocalWrite and the other 747 bytes in bulk, so an open sequence also has to carry
    // over from one entry point to the other.
    if (part.size() <= 255)
        LocalWrite(String255(part));
    else
        LocalWriteBytes(Bytes(part), part.size());
}

// Carries the rules along with the case, so the same three tests can serve both tables.
struct RulesAndCase {
    LocalSequences rules;
    AnsiCase c;
};
// GoogleTest finds this by the argument's type, so it must stay in the type's namespace; without
// it a failure would print the object's raw bytes.
void PrintTo(const RulesAndCase& row, std::ostream* os) { *os << row.c.name; }
// The struct has no name of its own, so the case's is used. It leaves out the rules; the prefixes
// Interpreter and WholeRules keep the two tables' tests apart.
std::string RowName(const RulesAndCase& row) { return row.c.name; }

// Copies each case in table order, so the rows don't refer back to the table they came from.
std::vector<RulesAndCase> Under(LocalSequences rules, const std::vector<AnsiCase>& cases) {
    std::vector<RulesAndCase> rows;
    for (const AnsiCase& c : cases) rows.push_back({rules, c});
    return rows;
}

// Holds no state: each run starts from FreshScreen instead, which the split test needs because it
// makes many runs inside one test.
class AnsiTable : public ::testing::TestWithParam<RulesAndCase> {};

// The whole input in one bulk call, where long runs of text can be handled together; the two tests
// below must leave the same screen from smaller pieces.
TEST_P(AnsiTable, Whole) {
    const AnsiCase& c = GetParam().c;
    FreshScreen(GetParam().rules);
    LocalWriteBytes(Bytes(c.input), c.input.size());
    ExpectScreen(c, "whole");
}

// Cuts the input once at each inner position, so neither part is empty: n bytes give n - 1 runs.
// The cuts fall inside sequences as well, which shows that a half-read one survives between two
// calls.
TEST_P(AnsiTable, SplitAtEveryByte) {
    const AnsiCase& c = GetParam().c;
    for (std::size_t split = 1; split < c.input.size(); ++split) {
        FreshScreen(GetParam().rules);
        Feed(c.input.substr(0, split));
        Feed(c.input.substr(split));
        ExpectScreen(c, "split at " + std::to_string(split));
        // Stops at the first bad split. Otherwise one fault in the 1002-byte case could be
        // reported for each of its 1001 splits.
        if (HasFailure()) return;
    }
}

// Skips both write calls and hands the interpreter single characters, so nothing can depend on
// seeing the next byte in advance.
TEST_P(AnsiTable, ByteByByte) {
    const AnsiCase& c = GetParam().c;
    FreshScreen(GetParam().rules);
    // The cast keeps bytes from 80h up, such as \xdb, in the range 128-255 where char is signed.
    for (char b : c.input) LocalAnsiChar(static_cast<uint8_t>(b));
    ExpectScreen(c, "byte by byte");
}

// Each table runs only under its own rules, because the same bytes can give different screens:
// ESC[?25hX draws 25hX here, since the question mark ends the sequence.
INSTANTIATE_TEST_SUITE_P(Interpreter, AnsiTable, ::testing::ValuesIn(Under(LocalSequences::Classic, kCases)),
                         test_support::ByName);
// Here a private sequence runs on to its final byte, so ESC[?7h draws nothing and only the text
// after it appears.
INSTANTIATE_TEST_SUITE_P(WholeRules, AnsiTable, ::testing::ValuesIn(Under(LocalSequences::Whole, kWholeCases)),
                         test_support::ByName);

}  // namespace
