// The interpreter counting the window's scrolls for paging: which bytes
// scroll the 23-row window, where the counted write stops, and that the
// screen it leaves is the one the plain write leaves, fed whole or a byte
// at a time.
#include <gtest/gtest.h>

#include <string>

#include "door/io/current_attr.h"
#include "door/io/local_ansi.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "support/door_test.h"
#include "viewer/door_state.h"

namespace {

const std::string E = "\x1b";

void FreshWindow() {
    test_support::BootDoor();
    pc::ConWindow(1, 1, 80, 23);
    CurrentAttr = 0x07;
    pc::ConClrScr();
}

std::string WindowCells() {
    std::string cells;
    for (int y = 1; y <= 23; ++y) {
        cells += pc::test::ScreenRow(y);
        for (int x = 1; x <= 80; ++x) cells += static_cast<char>(pc::test::ScreenAttr(x, y));
    }
    return cells + static_cast<char>(pc::ConWhereX()) + static_cast<char>(pc::ConWhereY());
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct ScrollCase {
    const char* name;
    std::string input;  // written from column 1 of the bottom row
    uint32_t scrolls;   // counted in all
    // Writing with a stop after the first scroll: the bytes it takes.
    std::size_t taken_to_first_stop;
};

TEST(ScrollCount, CountsEveryScrollAndStopsOnTheFreshRow) {
    const std::string bottom = E + "[23;1H";
    const ScrollCase cases[] = {
        {"CR LF on the last row", "ab\r\ncd", 1, 4},
        {"an LF alone keeps the column", "ab\ncd", 1, 3},
        {"a row of 80 glyphs wraps", std::string(80, 'x') + "y", 1, 80},
        {"two rows of glyphs", std::string(170, 'x'), 2, 80},
        {"an LF above the last row does not scroll", E + "[5;1H\n\n", 0, 8},
        {"a tab to the row's end", std::string(75, 'x') + "\tz", 1, 76},
        // The ESC's glyph wraps and the x is drawn on the new row: no stop
        // there; the next scroll stops.
        {"ESC and a byte across the wrap", std::string(79, 'x') + E + "x\r\nq", 2, 83},
        // A scroll inside a sequence that the caller's terminal is still
        // reading (ESC ESC leaves the second ESC open) stops at the next.
        {"a scroll while an escape is open", std::string(79, 'x') + E + E + "[1m\r\n", 2, 86},
        {"cursor moves and clears never scroll", E + "[1;1H" + E + "[2J" + E + "[K" + E + "[5B", 0, 17},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = bottom + c.input;

        FreshWindow();
        LocalWriteBytes(Bytes(input), input.size());
        const std::string plain = WindowCells();

        FreshWindow();
        LocalWriteStop whole = LocalWriteBytesUntil(Bytes(input), input.size(), UINT32_MAX);
        EXPECT_EQ(whole.taken, input.size());
        EXPECT_FALSE(whole.at_scroll);
        EXPECT_EQ(LocalAnsi.Scrolls, c.scrolls);
        EXPECT_EQ(WindowCells(), plain);

        FreshWindow();
        for (std::size_t i = 0; i < input.size(); ++i) LocalWriteBytesUntil(Bytes(input) + i, 1, UINT32_MAX);
        EXPECT_EQ(LocalAnsi.Scrolls, c.scrolls);
        EXPECT_EQ(WindowCells(), plain);

        FreshWindow();
        LocalWriteBytesUntil(Bytes(input), bottom.size(), 1);
        const LocalWriteStop first =
            LocalWriteBytesUntil(Bytes(input) + bottom.size(), input.size() - bottom.size(), 1);
        EXPECT_EQ(first.taken, c.taken_to_first_stop);
        EXPECT_EQ(first.at_scroll, c.scrolls > 0);
        if (c.scrolls > 0) {
            EXPECT_EQ(pc::test::ScreenRow(23), std::string(80, ' '));  // nothing drawn on it yet
            EXPECT_FALSE(LocalAnsiInSequence());
        }
    }
}

}  // namespace
