// The `utf8` and `vt` line options with the real door: what a caller in a
// UTF-8 or VT-style terminal receives for pictures and menus (every CP437
// glyph from the table in src/platform/cp437.h, escape sequences and ANSI music
// untouched, a cursor home after every clear screen), what the door reads
// when that caller types characters, and a caller paging a menu with the
// cursor keys.
#include <gtest/gtest.h>

#include "e2e/boards/board_door.h"
#include "e2e/viewer/expected_bytes.h"

namespace {

using boards::Door;
using boards::GalleryStart;
using boards::Glyphs;
using boards::Peer;
using boards::Pty;
using boards::ReadFile;
using boards::Scratch;
using boards::SocketDoor;
using boards::Start;
using boards::VtHomes;
using namespace expect;

// A picture with every byte value a line of a picture can hold: a clear
// screen of its own first, the printable ones on one line, the control
// range on the next (a line ends at CR, and Ctrl-Z ends the file), colours
// around block characters, a tune with a stray CP437 byte and a control
// glyph inside, and a frame.
struct Picture {
    const std::string clear = "\x1b[2Jtop";
    std::string printable, controls;
    const std::string colours_on = "\x1b[1;33m", blocks = "\xDB\xB2\xB1\xB0", colours_off = "\x1b[0m";
    const std::string music =
        "T120L8C\xB0\x18"
        "D";
    const std::string frame = "\xC9\xCD\xBB done";

    Picture() {
        for (int b = 0x20; b < 0x100; ++b)
            if (b != 0x7F) printable += static_cast<char>(b);
        for (int b = 0x00; b < 0x20; ++b)
            if (b != 0x0D && b != 0x1A && b != 0x1B) controls += static_cast<char>(b);
        controls += '\x7F';
    }
    std::string File() const {
        return clear + "\r\n" + printable + "\r\n" + controls + "\r\n" + colours_on + blocks + colours_off +
               "\r\n\x1b[M" + music + "\x0e\r\n" + frame + "\r\n";
    }
    // What the caller receives for it; `text` turns CP437 text into what the
    // line sends for text.
    template <typename Text>
    std::string Sent(Text text) const {
        return Line(clear, 15, 0) + Line(text(printable), 15, 0) + Line(text(controls), 15, 0) +
               Line(colours_on + text(blocks) + colours_off, 7, 0) + MusicSend(music) + Line(text(frame), 7, 0);
    }
};

TEST(Utf8Option, PicturesAndMenusLeaveAsUnicodeWithEscapesAndMusicUntouched) {
    const Picture picture;
    for (const std::string options : {"raw", "raw,utf8", "raw,vt", "raw,utf8,vt"}) {
        SCOPED_TRACE(options);
        const bool utf8 = options.find("utf8") != std::string::npos;
        const bool vt = options.find("vt") != std::string::npos;
        auto text = [&](const std::string& cp437) { return utf8 ? Glyphs(cp437) : cp437; };
        auto line = [&](const std::string& bytes) { return vt ? VtHomes(bytes) : bytes; };
        Scratch board;
        board.TinyGallery(picture.File());
        SocketDoor run(board, options);
        ASSERT_TRUE(run.connected);
        Peer& caller = run.caller;
        Door& door = run.door;

        // Escape sequences hold no byte from 80h up, so the menus are their
        // CP437 bytes with each glyph replaced.
        std::string expected = line(text(Sgr(15, 0) + kClear + Category({"Pictures"})));
        ASSERT_TRUE(caller.Sees(expected)) << testing::PrintToString(caller.Bytes()) << door.Stderr();
        caller.Send("\r");
        expected += line(text(Files({"The picture"})));
        caller.Send("\r");
        const std::string display = Display("<body>");
        const std::size_t body_at = display.find("<body>");
        expected += line(text(display.substr(0, body_at)) + picture.Sent(text) + text(display.substr(body_at + 6)));
        ASSERT_TRUE(caller.Has(expected.size())) << testing::PrintToString(caller.Bytes());
        EXPECT_EQ(testing::PrintToString(caller.Bytes().substr(0, expected.size())), testing::PrintToString(expected));
        caller.Send("\x1b\x1b\x1b");
        EXPECT_EQ(door.Wait(), 0);
    }
}

// A caller on a VT-style UTF-8 terminal pages a menu with the cursor keys:
// every screen starts at the top left, the page markers arrive as arrows,
// Down and Up move, Left and Right do nothing, and a lone ESC still leaves.
TEST(Utf8Option, ACallerPagesAMenuWithCursorKeysAndSeesItsArrows) {
    Scratch board;
    std::string categories;
    std::vector<std::string> page1, page2;
    for (int i = 1; i <= 13; ++i) {
        (i <= 11 ? page1 : page2).push_back("Shelf " + std::to_string(i));
        categories += "PICS.LST,Shelf " + std::to_string(i) + ",0\r\n";
    }
    board.TinyGallery("x\r\n");
    board.Write("gallery/CATEGORY.DAT", categories);
    SocketDoor run(board, "raw,utf8,vt");
    ASSERT_TRUE(run.connected);
    Peer& caller = run.caller;
    Door& door = run.door;
    auto screen = [](const std::string& bytes) { return VtHomes(Glyphs(bytes)); };

    std::string expected = screen(Sgr(15, 0) + kClear + Category(page1, /*more=*/true));
    ASSERT_TRUE(caller.Sees(expected)) << testing::PrintToString(caller.Bytes()) << door.Stderr();
    EXPECT_NE(expected.find(Goto(67, 21) + Sgr(0, 7) + "\xE2\x86\x93"), std::string::npos);  // U+2193
    std::string keys;
    for (int i = 0; i < 10; ++i) keys += i % 2 ? "\x1b[B" : "\x1bOB";
    caller.Send(keys + "\x1b[C\x1b[D");
    for (int row = 10; row < 20; ++row) expected += screen(NoArrows(row) + Arrows(row + 1));
    std::string clear_area;
    for (int row = 10; row <= 20; ++row) clear_area += Goto(16, row) + std::string(50, ' ');
    caller.Send("\x1b[B");
    expected +=
        screen(clear_area + UpMarker(true) + DownMarker(false) + NoArrows(20) + Arrows(10) + Descriptions(page2));
    caller.Send("\x1b[A");
    expected +=
        screen(NoArrows(10) + clear_area + Descriptions(page1) + Arrows(20) + UpMarker(false) + DownMarker(true));
    ASSERT_TRUE(caller.Has(expected.size())) << testing::PrintToString(caller.Bytes());
    EXPECT_EQ(testing::PrintToString(caller.Bytes()), testing::PrintToString(expected));
    EXPECT_NE(expected.find(Goto(67, 9) + Sgr(0, 7) + "\xE2\x86\x91"), std::string::npos);  // U+2191
    caller.Send("\x1b");
    EXPECT_EQ(door.Wait(), 0);
    // The door has ended; its last bytes may still be on their way.
    const std::string end = screen(End());
    EXPECT_TRUE(caller.Has(expected.size() + end.size())) << testing::PrintToString(caller.Bytes());
    EXPECT_EQ(testing::PrintToString(caller.Bytes().substr(expected.size())), testing::PrintToString(end));
}

// The caller's characters, typed in a chat so that the door shows what it
// read: a character with a CP437 form arrives as that byte (and goes back
// out as the same character), any other, or broken UTF-8, as "?".
TEST(Utf8Option, TypedCharactersArriveAsTheirCp437Bytes) {
    Scratch board;
    board.TinyGallery("x\r\n");
    Pty console;
    Peer sysop(console.TakeMaster());
    SocketDoor run(board, "raw,utf8", {{"HALVEX_CONSOLE", console.slave_path}});
    ASSERT_TRUE(run.connected);
    Peer& caller = run.caller;
    Door& door = run.door;
    ASSERT_TRUE(caller.Sees(Glyphs(Category({"Pictures"})))) << door.Stderr();
    ASSERT_TRUE(sysop.Sees("Dana Whitfield"));
    sysop.Send(boards::kF10);
    ASSERT_TRUE(caller.Sees("Chat mode entered.........." + Line("", 13, 0) + Line("", 13, 0)));

    struct Case {
        const char* typed;
        std::string read;  // the door's bytes
    };
    const Case cases[] = {
        {"A", "A"},
        {"\xC3\xA9", "\x82"},       // é
        {"\xE2\x96\x91", "\xB0"},   // ░, three bytes
        {"\xCE\xA3", "\xE4"},       // Σ
        {"\xE2\x95\x94", "\xC9"},   // ╔
        {"\xC2\xA0", "\xFF"},       // no-break space
        {"\xE2\x82\xAC", "?"},      // € has no CP437 form
        {"\xF0\x9F\x98\x80", "?"},  // nor has an emoji
        {"\xC3z", "?z"},            // cut short
        {"\xA9", "?"},              // a continuation byte alone
        {"\xC0\xB1", "??"},         // an overlong "1": two bytes that start nothing
    };
    std::string expected = caller.Bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.typed)));
        caller.Send(c.typed);
        for (char b : c.read) expected += Sgr(11, 0) + Glyphs(std::string(1, b));
        ASSERT_TRUE(caller.Has(expected.size(), 3000)) << testing::PrintToString(caller.Bytes());
        ASSERT_EQ(testing::PrintToString(caller.Bytes()), testing::PrintToString(expected));
    }
    // The sysop's terminal shows the door's screen, where é is CP437 82h.
    EXPECT_TRUE(sysop.Sees("\xC3\xA9"));
    sysop.Send(boards::kF9);
    EXPECT_EQ(door.Wait(), 0);
}

}  // namespace
