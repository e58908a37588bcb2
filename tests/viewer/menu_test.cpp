// The selection menu: the list-file line rules and fields, security
// filtering, paging with its markers, the keys, and the "No files to view"
// screen, seen on the local screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/io/current_attr.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "sharefile/dos_text.h"
#include "viewer/menu.h"
#include "viewer_fixture.h"

namespace {

using namespace viewer_test;

// ---------------------------------------------------------------------------
// Splitting a list file into lines.

// The lines in windows of at most `piece` bytes: taken one at a time, or cut
// in one pass as the menu reads a list.
std::vector<std::string> Split(const std::string& bytes, std::size_t piece, bool one_at_a_time) {
    std::vector<std::string> lines;
    DosTextBytes source{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), piece};
    String255 line;
    // Both routes must give the same lines, so the table in the test below is run through each.
    // Here ReadDosLine refills the same line until it reports that nothing is left.
    if (one_at_a_time) {
        while (ReadDosLine(source, line)) lines.push_back(line.str());
        return lines;
    }
    // The first callback gathers the bytes of a line, which may come in more than one run when a
    // window ends inside it. The second is called where the line ends and stores what was
    // gathered. Bytes beyond 255 are dropped by the String255.
    CutDosLines(
        source, [&](const uint8_t* run, std::size_t n) { line.Append(reinterpret_cast<const char*>(run), n); },
        [&] {
            lines.push_back(line.str());
            // Without this reset the next line would be appended to the one just stored: "a" and
            // "b" would come out as "a" and "ab".
            line.len = 0;
            return true;
        });
    return lines;
}

// An empty list of lines means that not even an empty line is reported, which differs from a list
// holding one empty string.
struct SplitCase {
    std::string bytes;
    std::vector<std::string> lines;
};

// A CR ends a line and takes one following LF with it. Text after the last CR still counts as a
// line, but a CR at the very end adds no empty one. The literals are split after \x1a because a
// following letter such as "c" or "a" would otherwise be read as part of the hex escape.
TEST(ListLines, FollowTheDosTextRulesWhereverTheDataIsCut) {
    const std::string x300(300, 'x');
    // clang-format off
    const SplitCase cases[] = {
        {"", {}},
        {"a,b,0", {"a,b,0"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\nb\r\nc", {"a\nb", "c"}},            // a lone LF belongs to the line
        {"a\r\n\nb\r\n", {"a", "\nb"}},          // only one LF is skipped after a CR
        {"a\r\nb\x1a" "c\r\n", {"a", "b"}},      // Ctrl-Z ends the file
        {"\x1a" "a\r\n", {}},
        {"a\r\x1a", {"a"}},
        {x300 + "\r\nnext\r\n", {x300.substr(0, 255), "next"}},
        {x300 + "\nstill the same line\rnext", {x300.substr(0, 255), "next"}},
        {std::string(255, 'y') + "\r\nz", {std::string(255, 'y'), "z"}},
        {std::string(256, 'y'), {std::string(255, 'y')}},
    };
    // clang-format on
    for (const SplitCase& c : cases) {
        // Small windows put the cut in awkward places: with 2 bytes, "a\r\nb" is seen as "a\r" and
        // "\nb", so the reader must remember the CR across windows to skip the LF. A window of
        // 4096 holds each case whole.
        for (std::size_t piece : {1u, 2u, 3u, 4u, 5u, 7u, 4096u}) {
            for (bool one_at_a_time : {true, false})
                EXPECT_EQ(Split(c.bytes, piece, one_at_a_time), c.lines)
                    << "piece " << piece << (one_at_a_time ? ", line by line" : ", in one pass") << " of "
                    << c.bytes.substr(0, 40);
        }
    }
}

// ---------------------------------------------------------------------------
// The three fields of a line.

struct ParseCase {
    std::string line;
    std::string name;
    std::string description;
    int16_t level;
};

// The first comma ends the name and the second ends the description; what remains is the level.
// With a single comma the remainder is still the level, so "PIC.ANS,Desc" loses its text and gets
// level 0.
TEST(ParseListLine, SplitsNameDescriptionAndLevel) {
    const std::string d60(60, 'd');
    const ParseCase cases[] = {
        {"PIC.ANS,A picture,10", "PIC.ANS", "A picture", 10},
        {" PIC.ANS , spaced ,5", " PIC.ANS ", " spaced ", 5},  // no blanks removed
        {"PIC.ANS,Desc", "PIC.ANS", "", 0},                    // one comma: empty description
        {"PIC.ANS,42", "PIC.ANS", "", 42},                     // ... and the rest is the level
        {"77", "", "", 77},                                    // no comma: the whole line is the level
        {"just words", "", "", 0},
        {"A,B,C,D", "A", "B", 0},  // further commas spoil the level
        {"A,,", "A", "", 0},
        {",,", "", "", 0},
        {"A,B,  -12", "A", "B", -12},
        {"A,B,+7", "A", "B", 7},
        {"A,B,$1F", "A", "B", 31},
        {"A,B,-$10", "A", "B", -16},
        {"A,B,$", "A", "B", 0},
        {"A,B,-", "A", "B", 0},
        {"A,B,10 ", "A", "B", 0},  // a trailing blank makes it no number
        {"A,B,1x", "A", "B", 0},
        {"A,B,32767", "A", "B", 32767},
        {"A,B,-32768", "A", "B", -32768},
        {"A,B,99999", "A", "B", 32767},  // beyond 16 bits: held at the edge
        {"A,B,-99999999999999999999", "A", "B", -32768},
        {"A,B,$FFFFF", "A", "B", 32767},
        {"A," + d60 + ",0", "A", d60.substr(0, 50), 0},
    };
    for (const ParseCase& c : cases) {
        ListLine parsed = ParseListLine(String255(c.line));
        EXPECT_EQ(parsed.Name.str(), c.name) << c.line;
        EXPECT_EQ(parsed.Description.str(), c.description) << c.line;
        // A level may have leading blanks, a sign and a $ for hexadecimal, so "-$10" gives -16.
        // The whole field must be a number, or the level is 0. Numbers outside 16 bits are held at
        // -32768 or 32767 rather than wrapped.
        EXPECT_EQ(parsed.Level, c.level) << c.line;
    }
}

// ---------------------------------------------------------------------------
// The menu on screen.

constexpr const char* kFooter = "<2>-Down  <8>-Up  <ENTER>-Select  <ESC>-Exit";

std::string Description(int i) { return "Entry " + std::to_string(i); }

// A list of n entries: NAME<i>.ANS, "Entry <i>", level 0.
void WriteList(const Scratch& dir, const std::string& name, int n) {
    std::vector<std::string> lines;
    // Numbering from 1 makes positions easy to work out: with 11 rows to a page, entry i stands on
    // row 10 + (i - 1) % 11. Entry 12 is therefore on row 10 of the second page.
    for (int i = 1; i <= n; ++i) lines.push_back("NAME" + std::to_string(i) + ".ANS," + Description(i) + ",0");
    dir.WriteLines(name, lines);
}

// An empty result can mean Esc, a list with nothing to show, or a chosen entry whose name is
// empty, so tests also look at the screen. The exit code starts at -1 and is replaced by what Run
// returns.
struct MenuRun {
    std::string result;
    int exit_code = -1;
};

// All keys are queued before the menu starts, so they must include one that ends it. The screen
// stays as the menu left it, and the helpers below read it after the return; a second call boots
// again and replaces it.
MenuRun RunMenu(const std::string& list, const std::string& keys, const Caller& caller = {}) {
    BootViewer(caller);
    pc::test::PushKeys(keys);
    MenuRun run;
    run.exit_code = pc::test::Run([&] { run.result = SelectFromList(String255(list), "Test Menu").str(); });
    return run;
}

// Returns 0 when no row carries the arrows, as on the screen for an empty list.
int SelectedRow() {
    int found = 0;
    for (int y = 10; y <= 20; ++y) {
        std::string row = pc::test::ScreenRow(y);
        // Indexes 11 to 13 are columns 12 to 14, just left of the frame's edge in column 15. The
        // matching right arrow starts in column 67, just outside the edge in column 66.
        if (row.substr(11, 3) == "\xC4\xC4>") {
            EXPECT_EQ(row.substr(66, 3), "<\xC4\xC4") << y;
            // The row found last is returned, so an earlier find has to be reported here or it
            // would go unnoticed.
            EXPECT_EQ(found, 0) << "two selections";
            found = y;
        }
    }
    return found;
}

// The descriptions shown on rows 10-20, in order.
std::vector<std::string> Shown() {
    std::vector<std::string> shown;
    for (int y = 10; y <= 20; ++y) {
        // Index 15 and length 50 cover columns 16 to 65, the inside of the frame without its
        // edges.
        std::string inside = TrimRight(pc::test::ScreenRow(y).substr(15, 50));
        inside.erase(
            0, inside.find_first_not_of(' ') == std::string::npos ? inside.size() : inside.find_first_not_of(' '));
        // Blank rows are left out, so an entry with an empty description takes up a row but
        // doesn't appear in the result.
        if (!inside.empty()) shown.push_back(inside);
    }
    return shown;
}

// Both ends are included: (12, 12) gives just "Entry 12".
std::vector<std::string> Descriptions(int first, int last) {
    std::vector<std::string> v;
    for (int i = first; i <= last; ++i) v.push_back(Description(i));
    return v;
}

// Index 66 is column 67, right beside the frame's corner. The arrow counts as shown only with its
// colours too, 0x70 being black on light grey.
bool UpMarker() { return pc::test::ScreenRow(9)[66] == '\x18' && pc::test::ScreenAttr(67, 9) == 0x70; }
bool DownMarker() { return pc::test::ScreenRow(21)[66] == '\x19' && pc::test::ScreenAttr(67, 21) == 0x70; }

TEST(SelectFromList, DrawsTheFrameTitleFooterAndFirstPage) {
    Scratch dir;
    WriteList(dir, "LIST.LST", 3);
    MenuRun run = RunMenu("LIST.LST", "\x1b");
    EXPECT_EQ(run.result, "");
    EXPECT_EQ(ColumnOf(8, "Test Menu"), 41 - 9 / 2);
    EXPECT_EQ(pc::test::ScreenAttr(ColumnOf(8, "Test Menu"), 8), 0x0A);
    EXPECT_EQ(pc::test::ScreenRow(9).substr(14, 52), std::string("\xD5").append(50, '\xCD').append("\xB8"));
    EXPECT_EQ(pc::test::ScreenRow(21).substr(14, 52), std::string("\xD4").append(50, '\xCD').append("\xBE"));
    EXPECT_EQ(ColumnOf(22, kFooter), 41 - 44 / 2);
    EXPECT_EQ(pc::test::ScreenAttr(ColumnOf(22, kFooter), 22), 0x0D);
    EXPECT_EQ(Shown(), Descriptions(1, 3));
    EXPECT_EQ(ColumnOf(10, "Entry 1"), 41 - 7 / 2);
    EXPECT_EQ(pc::test::ScreenAttr(ColumnOf(10, "Entry 1"), 10), 0x0F);
    EXPECT_EQ(SelectedRow(), 10);
    EXPECT_FALSE(UpMarker());
    EXPECT_FALSE(DownMarker());
}

struct PagingCase {
    int entries;
    std::string keys;  // ends the menu
    std::string result;
    std::vector<std::string> shown;
    int selected_row;
    bool up_marker;
    bool down_marker;
};

// Moving down from row 20 opens the next page with its first entry selected; moving up from row 10
// opens the previous page with its last entry selected. With 30 entries, ten downs reach entry 11,
// one more opens 12 to 22, ten more reach 22, and the next opens 23 to 30 on row 10. An 8 there
// goes back to entry 22 on row 20. At either end of the list the key changes nothing.
TEST(SelectFromList, MovesAndPagesWithTwoAndEight) {
    // Ten moves lead from entry 1 to entry 11, the last row of the first page.
    const std::string down10(10, '2');
    const PagingCase cases[] = {
        {3, "2\r", "NAME2.ANS", Descriptions(1, 3), 11, false, false},
        {3, "8\r", "NAME1.ANS", Descriptions(1, 3), 10, false, false},     // up on the first entry
        {3, "2222\r", "NAME3.ANS", Descriptions(1, 3), 12, false, false},  // down on the last entry
        {3, "22\x1b", "", Descriptions(1, 3), 12, false, false},
        {11, down10 + "2\r", "NAME11.ANS", Descriptions(1, 11), 20, false, false},
        {12, down10 + "\r", "NAME11.ANS", Descriptions(1, 11), 20, false, true},
        {12, down10 + "2\r", "NAME12.ANS", Descriptions(12, 12), 10, true, false},
        {12, down10 + "22\r", "NAME12.ANS", Descriptions(12, 12), 10, true, false},
        {12, down10 + "28\r", "NAME11.ANS", Descriptions(1, 11), 20, false, true},
        {12, down10 + "288\r", "NAME10.ANS", Descriptions(1, 11), 19, false, true},
        {22, down10 + "2" + down10 + "\r", "NAME22.ANS", Descriptions(12, 22), 20, true, false},
        {22, down10 + "2" + down10 + "2\r", "NAME22.ANS", Descriptions(12, 22), 20, true, false},
        {30, down10 + "2" + down10 + "2\r", "NAME23.ANS", Descriptions(23, 30), 10, true, false},
        {30, down10 + "2" + down10 + "2" + "8\r", "NAME22.ANS", Descriptions(12, 22), 20, true, true},
        {30, down10 + "2" + "8\x1b", "", Descriptions(1, 11), 20, false, true},
    };
    for (const PagingCase& c : cases) {
        Scratch dir;
        WriteList(dir, "LIST.LST", c.entries);
        MenuRun run = RunMenu("LIST.LST", c.keys);
        std::string label = std::to_string(c.entries) + " entries, keys " + c.keys;
        EXPECT_EQ(run.result, c.result) << label;
        EXPECT_EQ(Shown(), c.shown) << label;
        EXPECT_EQ(SelectedRow(), c.selected_row) << label;
        EXPECT_EQ(UpMarker(), c.up_marker) << label;
        EXPECT_EQ(DownMarker(), c.down_marker) << label;
        // A hidden marker is a blank on black; the frame is not touched.
        if (!c.up_marker) {
            EXPECT_EQ(pc::test::ScreenRow(9)[66], ' ') << label;
        }
        EXPECT_EQ(pc::test::ScreenRow(9)[65], '\xB8') << label;
    }
}

TEST(SelectFromList, OtherKeysDoNothingAndAnEscapeSequenceEndsLikeEsc) {
    Scratch dir;
    WriteList(dir, "LIST.LST", 5);
    // The first 2 moves to row 11, and x, 9 and the blank are ignored. The Esc that begins the
    // sequence ends the menu at once, so the 2 and Enter behind it neither move the selection nor
    // choose a name.
    MenuRun run = RunMenu("LIST.LST", "2x9 \x1b[B2\r");
    EXPECT_EQ(run.result, "");
    EXPECT_EQ(SelectedRow(), 11);
}

// The caller's PgDn, PgUp, Home and End in a menu of 100 entries, in every
// byte form terminals send them: a page's worth of entries down or up (no
// further than the list goes), the first or the last entry, drawn on the
// page that entry is on.
const std::string kPgUp = "\x1b[5~", kPgDn = "\x1b[6~";
const std::string kHomes[] = {"\x1b[H", "\x1b[1~", "\x1b[7~", "\x1bOH"};
const std::string kEnds[] = {"\x1b[F", "\x1b[4~", "\x1b[8~", "\x1bOF"};

TEST(SelectFromList, CallersPageKeysHomeAndEndJumpThroughAHundredEntries) {
    const std::string home = kHomes[0], end = kEnds[0];
    std::string nine_pgdn;
    for (int i = 0; i < 9; ++i) nine_pgdn += kPgDn;
    std::vector<std::pair<std::string, int>> cases = {
        {kPgDn, 12},
        {kPgDn + kPgDn + kPgDn, 34},
        {"222" + kPgDn, 15},  // the row stays: page 2's fourth entry
        {"222" + kPgDn + kPgUp, 4},
        {kPgUp, 1},          // nothing above the first page
        {"22" + kPgUp, 1},   // less than a page above: the first entry
        {end + kPgDn, 100},  // nothing below the last
        {end + kPgUp, 89},
        {nine_pgdn, 100},  // the last page holds only one entry
        {end + "8", 99},
        {end + home + "2", 2},
        {kPgDn + "8", 11},  // back over the page's top with 8 as ever
    };
    for (const std::string& form : kHomes) cases.push_back({end + form, 1});
    for (const std::string& form : kEnds) cases.push_back({form, 100});
    for (const auto& [keys, selected] : cases) {
        const std::string label = testing::PrintToString(keys);
        Scratch dir;
        WriteList(dir, "LIST.LST", 100);
        BootViewer(Caller{.remote = true});
        OpenCallerLine();
        pc::test::CallerSends(1, keys);
        pc::test::CallerSendsAt(1, 1000, "\r");
        std::string result;
        pc::test::Run([&] { result = SelectFromList(String255("LIST.LST"), "Test Menu").str(); });
        EXPECT_EQ(result, "NAME" + std::to_string(selected) + ".ANS") << label;
        const int first = (selected - 1) / 11 * 11 + 1;
        EXPECT_EQ(Shown(), Descriptions(first, std::min(first + 10, 100))) << label;
        EXPECT_EQ(SelectedRow(), 10 + (selected - 1) % 11) << label;
        EXPECT_EQ(UpMarker(), first > 1) << label;
        EXPECT_EQ(DownMarker(), first + 11 <= 100) << label;
        EXPECT_EQ(pc::test::ScreenRow(9)[65], '\xB8') << label;
    }
}

// A terminal that sends Enter as a lone LF selects as Enter does.
TEST(SelectFromList, ALoneLfFromTheCallerSelects) {
    Scratch dir;
    WriteList(dir, "LIST.LST", 5);
    BootViewer(Caller{.remote = true});
    OpenCallerLine();
    pc::test::CallerSends(1, "22\n");
    std::string result;
    pc::test::Run([&] { result = SelectFromList(String255("LIST.LST"), "Test Menu").str(); });
    EXPECT_EQ(result, "NAME3.ANS");
}

TEST(SelectFromList, WithOneMinuteLeftTheFirstKeyEndsTheMenu) {
    struct Case {
        std::string keys;
        std::string result;
        int row;
    };
    // The last literal is split because "\xff8" would be read as a single hex escape. Its 8 is the
    // first key that counts; it finds the selection on the first entry and leaves it there.
    const Case cases[] = {
        {"2\r", "", 11},          // the move happens, then the menu ends
        {"\r", "NAME1.ANS", 10},  // only Enter returns a name
        {"\xff"
         "8",
         "", 10},  // 255 means no key and does not count
    };
    for (const Case& c : cases) {
        Scratch dir;
        WriteList(dir, "LIST.LST", 5);
        MenuRun run = RunMenu("LIST.LST", c.keys, {.minutes_left = 1});
        EXPECT_EQ(run.result, c.result) << c.keys;
        EXPECT_EQ(SelectedRow(), c.row) << c.keys;
        // Shows that just one real key was taken. After "2\r" the Enter is still waiting, after
        // "\r" nothing is, and in the last case the 255 is passed over and the 8 used up.
        EXPECT_TRUE(pc::KbdKeyPressed() == (c.keys.size() > 1 && c.keys[0] != '\xff')) << c.keys;
    }
}

TEST(SelectFromList, ListsOnlyTheEntriesTheCallerMaySee) {
    Scratch dir;
    // An entry is listed when its level is not above the caller's security. Levels that aren't
    // numbers count as 0, 99999 is held at 32767 and -99999 at -32768, and $FF is 255. The empty
    // line gives no entry.
    dir.WriteLines("LIST.LST", {
                                   "LOW.ANS,Level five,5",
                                   "EQUAL.ANS,Level ten,10",
                                   "HIGH.ANS,Level eleven,11",
                                   "NEG.ANS,Level minus three,-3",
                                   "WORD.ANS,Level word,abc",
                                   "BLANK.ANS,Level with a blank,10 ",
                                   "",
                                   "   ",
                                   "HUGE.ANS,Level huge,99999",
                                   "TINY.ANS,Level tiny,-99999",
                                   "SYSOP.ANS,Level sysop,$FF",
                               });
    // Seven entries are visible at security 10, but Shown gives six because the one made from
    // blanks has no text. Five moves from row 10 reach that entry.
    MenuRun run = RunMenu("LIST.LST", "22222\r", {.security = 10});
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Level five", "Level ten", "Level minus three", "Level word",
                                                 "Level with a blank", "Level tiny"}));
    // A line of blanks is not empty: it is an entry with an empty name and
    // description, and choosing it returns an empty name.
    EXPECT_EQ(SelectedRow(), 15);
    EXPECT_EQ(run.result, "");
    // Even -3 is above -5, and so is the 0 given to unreadable levels; just the entry held at
    // -32768 remains.
    run = RunMenu("LIST.LST", "\x1b", {.security = -5});
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Level tiny"}));
    run = RunMenu("LIST.LST", "\x1b", {.security = 32767});
    // Ten entries are listed, which still fits one page, and the one without a description isn't
    // counted by Shown.
    EXPECT_EQ(Shown().size(), 9u);
}

TEST(SelectFromList, LongFieldsAreCut) {
    Scratch dir;
    // Three different characters show which part is kept: the first 50 are the dashes and the D's,
    // and a surviving plus sign would betray a wrong cut.
    std::string d60 = std::string(10, '-') + std::string(40, 'D') + std::string(10, '+');
    std::string huge(100000, 'h');
    dir.Write("LIST.LST", "LONG.ANS," + d60 + ",0\r\n" + "X.ANS,Short,0" + huge + "\r\nY.ANS,After,0\r\n");
    MenuRun run = RunMenu("LIST.LST", "222\r");
    EXPECT_EQ(ColumnOf(10, d60.substr(0, 50)), 16);
    // One character more than the description is read, so the frame's edge right behind it proves
    // that the text doesn't run over it.
    EXPECT_EQ(pc::test::ScreenRow(10).substr(15, 51), d60.substr(0, 50) + "\xB3");
    // The 100,000-byte line is cut at 255 characters, so its level field is
    // spoilt (level 0) and the next line is read as its own entry.
    EXPECT_EQ(Shown(), (std::vector<std::string>{d60.substr(0, 50), "Short", "After"}));
    EXPECT_EQ(run.result, "Y.ANS");
}

TEST(SelectFromList, TenThousandEntriesPageLikeTwelve) {
    Scratch dir;
    // From entry 1, 33 moves reach entry 34, the first of page 4 since 3 * 11 + 1 = 34. The 8 then
    // selects entry 33 at the bottom of page 3, which has pages on both sides.
    WriteList(dir, "BIG.LST", 10000);
    // Page 4 by moving down 33 entries, then one page back.
    MenuRun run = RunMenu("BIG.LST", std::string(33, '2') + "8\r");
    EXPECT_EQ(run.result, "NAME33.ANS");
    EXPECT_EQ(Shown(), Descriptions(23, 33));
    EXPECT_TRUE(UpMarker());
    EXPECT_TRUE(DownMarker());
}

// Entries as long as a list line allows (a 190-character name and a
// 50-character description) fill the menu's store many times over: every
// one of them still comes back whole, wherever it lies.
TEST(SelectFromList, LongEntriesComeBackWholeFromAnywhereInTheList) {
    Scratch dir;
    // The longest name has 191 characters; with the description, the commas and the level the line
    // comes to 244, so it stays below the 255 at which lines are cut.
    auto name = [](int i) { return "NAME" + std::to_string(i) + std::string(180, 'n') + ".ANS"; };
    auto description = [](int i) {
        std::string d = "Entry " + std::to_string(i);
        // Dots fill the description to exactly 50 characters. Blanks would be trimmed by Shown,
        // and a lost end would go unseen.
        return d + std::string(50 - d.size(), '.');
    };
    std::vector<std::string> lines;
    for (int i = 1; i <= 600; ++i) lines.push_back(name(i) + "," + description(i) + ",0");
    dir.WriteLines("LONG.LST", lines);
    for (int pick : {1, 300, 600}) {
        // The keys come a second apart, as typed: more at once than the
        // keyboard's buffer holds would be lost.
        BootViewer({.minutes_left = 32000});
        for (int i = 1; i < pick; ++i) pc::test::PushKeyAt(static_cast<uint64_t>(i) * 1000, '2');
        pc::test::PushKeyAt(static_cast<uint64_t>(pick) * 1000, '\r');
        std::string result;
        pc::test::Run([&] { result = SelectFromList(String255("LONG.LST"), "Test Menu").str(); });
        EXPECT_EQ(result, name(pick));
        // Gives the first entry of the page holding the pick: for 300, 299 / 11 is 27, and 27 * 11
        // + 1 = 298. The last page runs from 595 to 600, which is why the loop below stops at 600.
        const int first = (pick - 1) / 11 * 11 + 1;
        std::vector<std::string> page;
        for (int i = first; i <= std::min(first + 10, 600); ++i) page.push_back(description(i));
        EXPECT_EQ(Shown(), page) << "entry " << pick;
    }
}

// The function prepares LIST.LST in a fresh directory, or leaves it out; the label names the case
// when a check fails.
struct EmptyCase {
    const char* what;
    std::function<void(const Scratch&)> make;
};

// A list that can't be opened and a list without a visible entry must look the same to the caller:
// a message, one key to leave, an empty name and a normal exit.
TEST(SelectFromList, NoVisibleEntryGivesTheNoFilesScreen) {
    // clang-format off
    const EmptyCase cases[] = {
        {"missing", [](const Scratch&) {}},
        {"empty", [](const Scratch& d) { d.Write("LIST.LST", ""); }},
        {"only Ctrl-Z", [](const Scratch& d) { d.Write("LIST.LST", "\x1a" "A.ANS,After the end,0\r\n"); }},
        {"empty lines", [](const Scratch& d) { d.Write("LIST.LST", "\r\n\r\n\r\n"); }},
        {"all too high", [](const Scratch& d) { d.WriteLines("LIST.LST", {"A.ANS,A,50", "B.ANS,B,11"}); }},
        {"a directory", [](const Scratch& d) { d.Mkdir("LIST.LST"); }},
        {"unreadable", [](const Scratch& d) {
             // The entry itself would be visible, so only the removed read permission can lead to
             // the message.
             d.Write("LIST.LST", "A.ANS,A,0\r\n");
             chmod(d.Path("LIST.LST").c_str(), 0);
         }},
    };
    // clang-format on
    for (const EmptyCase& c : cases) {
        if (std::string(c.what) == "unreadable" && geteuid() == 0) continue;  // root reads anything
        Scratch dir;
        c.make(dir);
        MenuRun run = RunMenu("LIST.LST", "2\r", {.bbs_name = "The Board"});
        EXPECT_EQ(run.result, "") << c.what;
        EXPECT_EQ(run.exit_code, 0) << c.what;
        // The 16 characters of the message have 17 blanks on each side, filling the 50 columns
        // inside the frame.
        EXPECT_EQ(pc::test::ScreenRow(10).substr(15, 50), "                 No files to view                 ")
            << c.what;
        // Column 16 holds one of those blanks, so this checks that the colour covers the padding
        // and not just the words.
        EXPECT_EQ(pc::test::ScreenAttr(16, 10), 0x4F) << c.what;
        EXPECT_EQ(ColumnOf(18, "Press <any key> to return to"), 41 - 28 / 2) << c.what;
        EXPECT_EQ(pc::test::ScreenAttr(ColumnOf(18, "Press"), 18), 0x02) << c.what;
        EXPECT_EQ(ColumnOf(19, "The Board"), 37) << c.what;
        EXPECT_EQ(pc::test::ScreenAttr(37, 19), 0x0B) << c.what;
        EXPECT_EQ(SelectedRow(), 0) << c.what;
        // One key ("2") ends the screen; Enter is left unread.
        EXPECT_TRUE(pc::KbdKeyPressed()) << c.what;
        EXPECT_EQ(CurrentAttr, 0x07) << c.what;
    }
}

TEST(SelectFromList, BinaryListFilesGiveEntriesOrNothingButNeverACrash) {
    Scratch dir;
    std::string bytes;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The
    // multiplication wraps at 32 bits, which is well defined for unsigned numbers.
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245 + 12345;
        // Bits 16 to 23 are taken because the lowest bits of such a generator repeat after very
        // few steps.
        bytes += static_cast<char>((seed >> 16) & 0xFF);
    }
    dir.Write("BIN.LST", bytes);
    // The highest security keeps any entry from being filtered out by its level. Whether the bytes
    // give entries or the message screen, no Enter is sent, so the result has to be empty.
    MenuRun run = RunMenu("BIN.LST", std::string(40, '2') + "\x1b", {.security = 32767});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.result, "");
}

TEST(SelectFromList, NamesResolveWithoutRegardToCaseOrSlashes) {
    Scratch dir;
    WriteList(dir, "lists/sub.lst", 2);
    for (const char* name : {"LISTS\\SUB.LST", "lists/SUB.lst", "Lists\\Sub.Lst"}) {
        // Choosing the second entry proves that the list was found and read; a name that didn't
        // resolve would give an empty result.
        MenuRun run = RunMenu(name, "2\r");
        EXPECT_EQ(run.result, "NAME2.ANS") << name;
    }
}

TEST(SelectFromList, TheListIsReadAfreshAtEveryCall) {
    Scratch dir;
    WriteList(dir, "LIST.LST", 2);
    BootViewer();
    // The first call uses up the first 2 and Enter, and the second call gets the other pair. Both
    // run in one boot, so a list kept from the first call would return NAME2.ANS again.
    pc::test::PushKeys("2\r2\r");
    std::string first, second;
    pc::test::Run([&] {
        first = SelectFromList("LIST.LST", "T").str();
        dir.WriteLines("LIST.LST", {"ONLY.ANS,Only one,0", "TWO.ANS,Two,0"});
        second = SelectFromList("LIST.LST", "T").str();
    });
    EXPECT_EQ(first, "NAME2.ANS");
    EXPECT_EQ(second, "TWO.ANS");
}

}  // namespace
