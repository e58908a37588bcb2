// The local text console model: window, wrap, scroll and control bytes.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/test/test_backend.h"

namespace {

TEST(Console, WritesWrapAndScrollInsideTheWindow) {
    pc::test::Boot();
    pc::ConWindow(1, 1, 80, 23);
    pc::TextAttr = 0x1E;
    for (int i = 0; i < 80; ++i) pc::ConWriteChar('A');
    EXPECT_EQ(pc::ConWhereX(), 1);   // no deferred wrap
    EXPECT_EQ(pc::ConWhereY(), 2);
    EXPECT_EQ(pc::test::ScreenAttr(80, 1), 0x1E);
    for (int i = 0; i < 22; ++i) pc::ConWriteChar(10);
    EXPECT_EQ(pc::ConWhereY(), 23);
    EXPECT_EQ(pc::test::ScreenRow(1).substr(0, 1), " ");  // row 1 scrolled away
    EXPECT_EQ(pc::test::ScreenRow(24), std::string(80, ' '));
}

TEST(Console, GotoOutsideTheWindowIsIgnored) {
    pc::test::Boot();
    pc::ConWindow(1, 1, 80, 23);
    pc::ConGotoXY(10, 5);
    pc::ConGotoXY(0, 5);
    pc::ConGotoXY(10, 24);
    EXPECT_EQ(pc::ConWhereX(), 10);
    EXPECT_EQ(pc::ConWhereY(), 5);
}

TEST(Clock, DelayAdvancesTheVirtualClockOnly) {
    pc::test::Options options;
    options.touch_advance_ns = 0;
    pc::test::Boot(options);
    uint64_t before = pc::PcMillis();
    pc::Delay(1500);
    EXPECT_EQ(pc::PcMillis() - before, 1500u);
}

TEST(Keyboard, ExtendedKeysReadAsZeroThenScanCode) {
    pc::test::Boot();
    pc::test::PushKey(0, 0x44);
    pc::test::PushKey('x');
    EXPECT_EQ(pc::KbdReadKey(), 0);
    EXPECT_EQ(pc::KbdReadKey(), 0x44);
    EXPECT_EQ(pc::KbdReadKey(), 'x');
}

}  // namespace
