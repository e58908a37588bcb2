// The `detect` line option with the real door and real clients: a caller
// that never answers gets the ANSI-BBS defaults after the documented wait, a
// telnet client in a UTF-8 VT terminal and the same client under luit as a
// terminal of bytes each get the right mode and a first screen that matches
// the sysop's cell for cell, and the caller's PgDn, PgUp, Home and End and a
// lone LF work in the menus of the real door.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/boards/board_door.h"
#include "e2e/viewer/expected_bytes.h"
#include "support/by_name.h"
#include "support/tmux.h"
#include "support/tmux_door.h"
#include "support/wait.h"

namespace {

using boards::Door;
using boards::Peer;
using boards::Scratch;
using boards::SocketDoor;
using namespace expect;

const std::string kQuestions = "\r\xC3\xA9\x1b[6n\x1b[5;10H\x1b[2J\x1b[6n";
const std::string kClearHome = "\x1b[2J\x1b[H";
const std::string kFirstScreen = Sgr(15, 0) + kClear + Category({"Pictures"});

bool Installed(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A caller that never answers: the questions, then after a second of
// silence a clear screen and the first screen as an ANSI-BBS CP437 terminal
// gets it (no UTF-8, no homes added); the sysop's log says so.
TEST(Detect, ASilentCallerGetsTheAnsiBbsDefaultsAfterASecond) {
    Scratch board;
    board.TinyGallery("x\r\n");
    SocketDoor run(board, "raw,detect");
    ASSERT_TRUE(run.connected);
    ASSERT_TRUE(run.caller.Sees(kQuestions)) << run.door.Stderr();
    const uint64_t asked_ms = test_support::NowMs();
    ASSERT_TRUE(run.caller.Sees(kQuestions + kClearHome + kFirstScreen))
        << testing::PrintToString(run.caller.Bytes()) << run.door.Stderr();
    EXPECT_GE(test_support::NowMs() - asked_ms, 900u) << "the door did not wait for the answers";
    EXPECT_EQ(run.caller.Bytes(), kQuestions + kClearHome + kFirstScreen);
    EXPECT_TRUE(test_support::WaitFor([&] {
        return run.door.Stderr().find("Caller's terminal: utf8 no, vt no\n") != std::string::npos;
    })) << run.door.Stderr();
    run.caller.Send("\x1b");
    EXPECT_EQ(run.door.Wait(), 0);
}

// A terminal that answers in the same breath: its answers switch the line at
// once, and what it typed meanwhile is the menu's first key.
TEST(Detect, AnAnsweringCallerIsSwitchedAtOnceAndKeepsItsTyping) {
    Scratch board;
    board.TinyGallery("x\r\n");
    SocketDoor run(board, "raw,detect");
    ASSERT_TRUE(run.connected);
    ASSERT_TRUE(run.caller.Sees(kQuestions)) << run.door.Stderr();
    run.caller.Send("\x1b[1;2R\r\x1b[5;10R");
    const std::string files = Files({"The picture"});
    ASSERT_TRUE(run.caller.Sees(boards::VtHomes(boards::Glyphs(files)))) << testing::PrintToString(run.caller.Bytes());
    EXPECT_EQ(run.caller.Bytes(), kQuestions + kClearHome + boards::VtHomes(boards::Glyphs(kFirstScreen + files)));
    EXPECT_TRUE(test_support::WaitFor(
        [&] { return run.door.Stderr().find("Caller's terminal: utf8 yes, vt yes\n") != std::string::npos; }));
    run.caller.Send("\x1b\x1b");
    EXPECT_EQ(run.door.Wait(), 0);
}

// A terminal that sends Enter as a lone LF selects in the menus.
TEST(CallerKeys, ALoneLfSelects) {
    Scratch board;
    board.TinyGallery("x\r\n");
    SocketDoor run(board, "raw");
    ASSERT_TRUE(run.connected);
    ASSERT_TRUE(run.caller.Sees(kFirstScreen)) << run.door.Stderr();
    run.caller.Send("\n");
    ASSERT_TRUE(run.caller.Sees(kFirstScreen + Files({"The picture"}))) << testing::PrintToString(run.caller.Bytes());
    run.caller.Send("\x1b\x1b");
    EXPECT_EQ(run.door.Wait(), 0);
}

// ---------------------------------------------------------------------------
// Real telnet clients in a terminal of their own (a tmux pane of 80 x 25,
// TERM=xterm-256color, a UTF-8 locale), calling a door that listens, with the
// sysop's screen in a pane of its own to hold the caller's against.

// The characters of UTF-8 text.
std::u32string Decoded(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        const int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t c = more == 0 ? b : b & (0x3F >> more);
        for (int k = 1; k <= more && i + static_cast<std::size_t>(k) < text.size(); ++k)
            c = (c << 6) | (static_cast<uint8_t>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
        out += c;
        i += static_cast<std::size_t>(more) + 1;
    }
    return out;
}

// A sysop's row as a terminal of bytes shows it: each character's CP437 byte
// drawn in the terminal's own character set (Latin-1 where luit has no
// CP437 table of its own, as on a machine without one).
std::string AsBytesTerminalShows(const std::string& row, bool latin1) {
    std::string out;
    for (char32_t c : Decoded(row)) {
        if (c < 0x80 || !latin1) {
            out += boards::Utf8Of(c);
            continue;
        }
        for (int b = 0x80; b < 0x100; ++b)
            if (Cp437ToUnicode[b] == c) out += boards::Utf8Of(static_cast<char32_t>(b));
    }
    return out;
}

bool LuitHasNoCp437() {
    return std::system("luit -v -encoding 'CP 437' -- true 2>&1 | grep -q 'using ISO 8859-1'") == 0;
}

// The door listening on a port of the system's choosing, with its sysop's
// screen in one tmux pane, and a telnet client (under `wrapper`) calling it
// from a terminal of its own.
struct ClientCall {
    test_support::TmuxDoor door;
    test_support::TmuxServer client;
    int port = 0;

    explicit ClientCall(const std::string& wrapper, std::function<void(const test_support::ScratchDir&)> prepare = {})
        : door({.line = "listen:127.0.0.1:0,detect", .prepare = std::move(prepare)}) {
        static const std::regex kWaiting("Waiting for a caller on 127\\.0\\.0\\.1:([0-9]+)");
        if (!door.Started() || !test_support::WaitFor([&] {
                std::smatch found;
                const std::string pane = door.Pane();
                if (std::regex_search(pane, found, kWaiting)) port = std::stoi(found[1]);
                return port != 0;
            }))
            return;
        client.Start("env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 " + wrapper + "telnet 127.0.0.1 " +
                     std::to_string(port));
    }
    bool Connected() const {
        return port != 0 &&
               test_support::WaitFor([&] { return door.Screen().find("Main Category Menu") != std::string::npos; });
    }
};

struct ClientCase {
    const char* name;
    const char* wrapper;  // what the telnet client runs under
    bool utf8;
};

class DetectWithARealClient : public testing::TestWithParam<ClientCase> {};

TEST_P(DetectWithARealClient, PicksTheModeAndEveryScreenMatchesTheSysops) {
    const ClientCase& c = GetParam();
    if (!test_support::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Installed("telnet")) GTEST_SKIP() << "telnet is not installed";
    if (!c.utf8 && !Installed("luit")) GTEST_SKIP() << "luit is not installed";
    const bool latin1 = !c.utf8 && LuitHasNoCp437();
    ClientCall call(c.wrapper);
    ASSERT_TRUE(call.Connected()) << call.door.Pane();
    test_support::TmuxDoor& door = call.door;
    test_support::TmuxServer& client = call.client;
    auto sysop = [&] {
        std::vector<std::string> rows = door.Rows();
        rows.resize(23);
        for (std::string& row : rows) row = c.utf8 ? row : AsBytesTerminalShows(row, latin1);
        return rows;
    };
    auto caller = [&] {
        std::vector<std::string> rows = test_support::Lines(client.Capture());
        rows.resize(25);
        for (std::string& row : rows) row = test_support::TrimRight(row);
        return rows;
    };
    auto same = [&] {
        const std::vector<std::string> want = sysop(), got = caller();
        return std::equal(want.begin(), want.end(), got.begin()) && got[23].empty() && got[24].empty();
    };
    EXPECT_TRUE(test_support::WaitFor(same)) << testing::PrintToString(sysop()) << testing::PrintToString(caller());

    // The next screen clears again: on a VT terminal it starts at the top
    // left only with vt on.
    const std::vector<std::string> first = sysop();
    client.Press("Enter");
    ASSERT_TRUE(test_support::WaitFor([&] { return sysop() != first; })) << door.Pane();
    EXPECT_TRUE(test_support::WaitFor(same)) << testing::PrintToString(sysop()) << testing::PrintToString(caller());

    client.Press("Escape");
    ASSERT_TRUE(test_support::WaitFor([&] { return sysop() == first; })) << door.Pane();
    client.Press("Escape");
    EXPECT_EQ(door.WaitForExit(), 0);
    const std::string log = std::string("Caller's terminal: utf8 ") + (c.utf8 ? "yes" : "no") + ", vt yes, type ";
    EXPECT_TRUE(test_support::WaitFor([&] { return door.Pane().find(log) != std::string::npos; })) << door.Pane();
}

void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(E2e, DetectWithARealClient,
                         testing::Values(ClientCase{"TelnetInAUtf8Terminal", "", true},
                                         ClientCase{"TelnetUnderLuitAsACp437Terminal", "luit -encoding 'CP 437' -- ",
                                                    false}),
                         test_support::ByName);

// The caller's PgDn, PgUp, End and Home, as a telnet client in xterm sends
// them, in a category menu of 100 entries: the selection lands a page down,
// back up, on the last entry and on the first.
TEST(CallerKeys, PageKeysHomeAndEndFromARealClientLandOnTheirEntries) {
    if (!test_support::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Installed("telnet")) GTEST_SKIP() << "telnet is not installed";
    ClientCall call("", [](const test_support::ScratchDir& gallery) {
        std::string categories;
        for (int i = 1; i <= 100; ++i) categories += "FRAMES.LST,Shelf " + std::to_string(i) + ",0\r\n";
        gallery.Write("CATEGORY.DAT", categories);
    });
    ASSERT_TRUE(call.Connected()) << call.door.Pane();
    // The selected entry: the description on the row the arrows are on.
    auto selected = [&] {
        for (const std::string& row : call.door.Rows())
            if (row.find("\u2500\u2500>") != std::string::npos) {
                const std::size_t at = row.find("Shelf ");
                return at == std::string::npos ? std::string() : test_support::TrimRight(row.substr(at, 9));
            }
        return std::string();
    };
    const std::pair<const char*, const char*> steps[] = {
        {"NPage", "Shelf 12"}, {"NPage", "Shelf 23"}, {"PPage", "Shelf 12"}, {"End", "Shelf 100"}, {"Home", "Shelf 1"}};
    for (const auto& step : steps) {
        call.client.Press(step.first);
        EXPECT_TRUE(test_support::WaitFor([&] { return test_support::TrimRight(selected()) == step.second; }))
            << step.first << " " << call.door.Pane();
    }
    call.client.Press("Enter");
    EXPECT_TRUE(call.door.WaitForScreen("ANSI File Selection Menu")) << call.door.Pane();
    call.client.Press("Escape");
    call.client.Press("Escape");
    EXPECT_EQ(call.door.WaitForExit(), 0);
}

}  // namespace
