// The viewing loop: from the category menu to a file menu and a picture and
// back, and the ends of the loop.
#include <gtest/gtest.h>

#include <string>

#include "door/io/current_attr.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "viewer/viewer.h"
#include "viewer_fixture.h"

namespace {

using namespace viewer_test;

constexpr uint8_t kF9 = 0x43;

void Gallery(const Scratch& dir) {
    dir.WriteLines("CATEGORY.DAT", {"ONE.LST,First category,0", "TWO.LST,Second category,0"});
    dir.WriteLines("one.lst", {"A.ANS,Picture A,0", "B.ANS,Picture B,0"});
    dir.WriteLines("two.lst", {"C.ANS,Picture C,0"});
    dir.Write("a.ans", "This is A\r\n");
    dir.Write("b.ans", "This is B\r\n");
    dir.Write("c.ans", "This is C\r\n");
}

TEST(RunViewer, EscInTheCategoryMenuEndsTheDoorWithTheScreenCleared) {
    Scratch dir;
    Gallery(dir);
    BootViewer();
    pc::test::PushKeys("\x1b");
    int code = pc::test::Run([] { RunViewer(); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(DoorSession.ProgramTitle, ViewerTitle);
    EXPECT_EQ(Window(), std::string(23, '\n'));
    EXPECT_EQ(CurrentAttr, 0x07);
}

TEST(RunViewer, AfterAPictureTheSameFileMenuComesBackOnItsFirstEntry) {
    Scratch dir;
    Gallery(dir);
    BootViewer();
    // Category 1, picture B, a key, then the door is stopped in the menu.
    pc::test::PushKeys("\r2\r ");
    pc::test::PushKeyAt(60'000, 0, kF9);
    pc::test::Run([] { RunViewer(); });
    EXPECT_EQ(Viewer.ChosenFile, "B.ANS");
    EXPECT_EQ(Viewer.LastKey, ' ');
    EXPECT_EQ(ColumnOf(8, "ANSI File Selection Menu"), 29);
    EXPECT_NE(ColumnOf(10, "Picture A"), 0);
    EXPECT_EQ(pc::test::ScreenRow(10).substr(11, 3), "\xC4\xC4>");
}

TEST(RunViewer, EscInAFileMenuReadsTheCategoriesAgain) {
    Scratch dir;
    Gallery(dir);
    BootViewer();
    pc::test::PushKeys("2\r\x1b");
    pc::test::PushKeyAt(60'000, 0, kF9);
    pc::test::Run([&] {
        // The categories change on disk while the caller is in a file menu.
        dir.WriteLines("CATEGORY.DAT", {"TWO.LST,Renamed category,0"});
        RunViewer();
    });
    EXPECT_EQ(Viewer.CategoryFile, "TWO.LST");
    EXPECT_EQ(ColumnOf(8, "Main Category Menu"), 32);
    EXPECT_NE(ColumnOf(10, "Renamed category"), 0);
}

TEST(RunViewer, WithOneMinuteLeftAMovingKeyLeavesEachMenu) {
    Scratch dir;
    Gallery(dir);
    BootViewer({.minutes_left = 1});
    // "2" in the category menu ends it without a choice: the door ends.
    pc::test::PushKeys("2");
    int code = pc::test::Run([] { RunViewer(); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Viewer.CategoryFile.empty());
}

}  // namespace
