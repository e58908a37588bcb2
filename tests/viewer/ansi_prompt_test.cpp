// The ANSI prompt, as the local screen shows it and as the keys answer it.
#include <gtest/gtest.h>

#include <string>

#include "door/io/dual_output.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "viewer/ansi_prompt.h"
#include "viewer/viewer.h"
#include "viewer_fixture.h"

namespace {

using namespace viewer_test;

// The six leading line ends put the first sentence on row 7, and the question that the test
// appends lands on row 16.
std::string PromptScreen(const std::string& first_name, const std::string& bbs) {
    return "\n\n\n\n\n\n" + Spaces(24) + "This door requires ANSI graphics, " + first_name + ".\n" + Spaces(24) +
           "In order to enter this door it will be\n" + Spaces(24) + "necessary for ANSI to be activated.\n\n" +
           Spaces(12) + "Press:\n" + Spaces(16) + "Y   or <ENTER>  turn on ANSI and continue into the door.\n" +
           Spaces(16) + "N   or  <ESC>   leave ANSI inactive and return\n" + Spaces(32) + "to " + bbs + ".\n\n";
}

// last_key is the letter the prompt settles on, not the key pressed: Enter leaves 'Y' and Escape
// leaves 'N'.
struct PromptCase {
    std::string keys;
    bool answer;
    uint8_t last_key;
};

TEST(AnsiPrompt, AnswersFromTheKeysAndEchoesOnlyTheLetter) {
    // In "x 7q\r" the first four keys answer nothing and are not echoed; the Enter after them
    // gives yes.
    const PromptCase cases[] = {
        {"y", true, 'Y'},  {"Y", true, 'Y'},     {"\r", true, 'Y'},     {"n", false, 'N'},
        {"N", false, 'N'}, {"\x1b", false, 'N'}, {"x 7q\r", true, 'Y'}, {" \x01n", false, 'N'},
    };
    for (const PromptCase& c : cases) {
        BootViewer({.ansi = false});
        pc::test::PushKeys(c.keys);
        // Starts as the opposite of the expected answer, so a run that ends before AnsiPrompt
        // returns fails the check.
        bool answer = !c.answer;
        pc::test::Run([&] { answer = AnsiPrompt(); });
        EXPECT_EQ(answer, c.answer) << c.keys;
        EXPECT_EQ(DoorSession.AnsiEnabled != 0, c.answer) << c.keys;
        EXPECT_EQ(Viewer.LastKey, c.last_key) << c.keys;
        std::string expected =
            PromptScreen("Jane", "Test Board") + Spaces(14) + "Activate ANSI? (Y/n) " + (c.answer ? "Y" : "N") + "\n";
        // Only as much of the window as the expected text is compared, so rows below the question
        // are not checked.
        EXPECT_EQ(Window().substr(0, expected.size()), expected) << c.keys;
    }
}

TEST(AnsiPrompt, EmptyFirstNameLeavesTheCommaBlankAndStop) {
    BootViewer({.first_name = "", .ansi = false});
    pc::test::PushKeys("y");
    pc::test::Run([] { AnsiPrompt(); });
    EXPECT_EQ(Row(7), Spaces(24) + "This door requires ANSI graphics, .");
}

TEST(AnsiPrompt, AnsiAlreadyOnShowsNothingAndReadsNoKey) {
    BootViewer({.ansi = true});
    // An 'n' that was read would turn the answer to no, so true shows that the queued key played
    // no part.
    pc::test::PushKeys("n");
    bool answer = false;
    pc::test::Run([&] {
        answer = AnsiPrompt();
        EXPECT_TRUE(pc::KbdKeyPressed());  // the key is still waiting
    });
    EXPECT_TRUE(answer);
    // 23 line ends are the window's 23 rows, all empty.
    EXPECT_EQ(Window(), std::string(23, '\n'));
}

}  // namespace
