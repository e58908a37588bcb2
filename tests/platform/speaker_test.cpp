// Timer channel 2 and the speaker gate, as a program drives the ports.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "platform/test/test_speaker.h"
#include "support/by_name.h"
#include "support/test_machine.h"

namespace {

using Changes = std::vector<pc::test::SpeakerChange>;

// B6h selects channel 2, low byte then high byte, mode 3, binary count. The two data writes must
// keep that order: 2281 is 08E9h, so E9h goes first and 08h second. Port 61h is left alone, so
// whether the tone is heard depends on the gate and data bits the test sets.
void Program(uint16_t count) {
    pc::PortOut(0x43, 0xB6);
    pc::PortOut(0x42, static_cast<uint8_t>(count & 0xFF));
    pc::PortOut(0x42, static_cast<uint8_t>(count >> 8));
}

TEST(Speaker, SoundsOnlyWithGateAndDataBothSet) {
    // With touch_advance_ns at 0 port accesses take no time and the clock moves by the Delay
    // calls, which lets the tests compare exact milliseconds.
    test_support::BootMachine({.options = {.touch_advance_ns = 0}});
    Program(2281);            // 523 Hz
    pc::PortOut(0x61, 0x01);  // gate only
    EXPECT_EQ(pc::test::SpeakerFrequency(), 0u);
    pc::PortOut(0x61, 0x02);  // data only
    EXPECT_EQ(pc::test::SpeakerFrequency(), 0u);
    pc::Delay(5);
    pc::PortOut(0x61, 0x03);
    EXPECT_EQ(pc::test::SpeakerFrequency(), 523u);
    pc::Delay(10);
    pc::PortOut(0x61, 0x01);
    // The silent settings before 5 ms leave no entry. The tone starts at 5 and stops at 5 + 10 =
    // 15.
    EXPECT_EQ(pc::test::SpeakerChanges(), (Changes{{5, 523}, {15, 0}}));
}

TEST(Speaker, ReprogrammingASoundingToneIsOneChange) {
    test_support::BootMachine({.options = {.touch_advance_ns = 0}});
    Program(2281);
    pc::PortOut(0x61, pc::PortIn(0x61) | 3);
    pc::Delay(100);
    Program(1355);  // 880 Hz, legato
    pc::Delay(100);
    Program(1355);  // the same tone again: nothing changes
    pc::Delay(100);
    pc::PortOut(0x61, pc::PortIn(0x61) & 0xFC);
    // No silence shows at 100 while the new count is half written, and loading the same count at
    // 200 adds no entry. 1193182 / 1355 is 880.58, which rounds to 881.
    EXPECT_EQ(pc::test::SpeakerChanges(), (Changes{{0, 523}, {100, 881}, {300, 0}}));
}

TEST(Speaker, ToneWaitsForTheWholeCount) {
    test_support::BootMachine({.options = {.touch_advance_ns = 0}});
    pc::PortOut(0x61, 0x03);  // the BIOS's beep count is still loaded
    EXPECT_EQ(pc::test::SpeakerFrequency(), 896u);
    pc::PortOut(0x43, 0xB6);
    pc::PortOut(0x42, 0xE9);
    EXPECT_EQ(pc::test::SpeakerFrequency(), 896u);  // half a count changes nothing yet
    pc::PortOut(0x42, 0x08);
    EXPECT_EQ(pc::test::SpeakerFrequency(), 523u);  // 08E9h = 2281
}

TEST(Speaker, AccessModesAndCounts) {
    test_support::BootMachine({.options = {.touch_advance_ns = 0}});
    pc::PortOut(0x61, 0x03);
    pc::PortOut(0x43, 0x96);  // channel 2, low byte only, mode 3
    pc::PortOut(0x42, 200);
    // 1193182 / 200 is 5965.9, rounded to 5966. In this mode a single write completes the count.
    EXPECT_EQ(pc::test::SpeakerFrequency(), 5966u);
    pc::PortOut(0x43, 0xA6);  // high byte only
    pc::PortOut(0x42, 0x10);  // 1000h = 4096
    EXPECT_EQ(pc::test::SpeakerFrequency(), 291u);
    Program(0);  // a count of 0 is 65536
    EXPECT_EQ(pc::test::SpeakerFrequency(), 18u);
    // The same two bytes read as binary would be 4096 and give 291 Hz; as BCD they are 1000 and
    // give 1193 Hz.
    pc::PortOut(0x43, 0xB7);  // BCD: 1000 decimal
    pc::PortOut(0x42, 0x00);
    pc::PortOut(0x42, 0x10);
    EXPECT_EQ(pc::test::SpeakerFrequency(), 1193u);
    pc::PortOut(0x43, 0xB2);  // mode 1, a one-shot: no tone
    pc::PortOut(0x42, 0x00);
    pc::PortOut(0x42, 0x10);
    EXPECT_EQ(pc::test::SpeakerFrequency(), 0u);
}

TEST(Speaker, OtherChannelsLeaveChannelTwoAlone) {
    test_support::BootMachine({.options = {.touch_advance_ns = 0}});
    Program(2281);
    pc::PortOut(0x61, 0x03);
    pc::PortOut(0x43, 0x36);  // channel 0
    pc::PortOut(0x43, 0x76);  // channel 1
    // The top two bits of a control word pick the channel, so 36h and 76h must not disturb channel
    // 2's mode or its place in the low-high sequence. The next two writes then load 0010h, which
    // is 16.
    pc::PortOut(0x42, 0x10);  // still channel 2's low byte next
    pc::PortOut(0x42, 0x00);
    EXPECT_EQ(pc::test::SpeakerFrequency(), 74574u);  // 1193182 / 16
}

TEST(Speaker, Port61KeepsItsLowBits) {
    test_support::BootMachine({.options = {.touch_advance_ns = 0}});
    pc::PortOut(0x61, 0x0C);
    // The mask leaves out bit 4, which changes between reads.
    EXPECT_EQ(pc::PortIn(0x61) & 0x0F, 0x0C);
    pc::PortOut(0x61, pc::PortIn(0x61) | 3);
    EXPECT_EQ(pc::PortIn(0x61) & 0x0F, 0x0F);
    // Bit 4 (refresh) toggles from one read to the next.
    EXPECT_NE(pc::PortIn(0x61) & 0x10, pc::PortIn(0x61) & 0x10);
}

TEST(Speaker, LatchedCountReadsBack) {
    test_support::BootMachine({.options = {.touch_advance_ns = 0}});
    Program(0x1234);
    // A control word with zero access bits latches the count and keeps the access mode, so the
    // next two reads give 34h and then 12h. They are separate statements because the order of two
    // reads within one expression would not be fixed.
    pc::PortOut(0x43, 0x80);  // latch channel 2
    uint8_t low = pc::PortIn(0x42);
    uint8_t high = pc::PortIn(0x42);
    EXPECT_EQ(low | high << 8, 0x1234);  // the clock has not moved since loading
}

TEST(Speaker, ANewBootStartsSilent) {
    test_support::BootMachine({.options = {.touch_advance_ns = 0}});
    Program(2281);
    pc::PortOut(0x61, 0x03);
    // The second boot has to clear the gate, the count and the recorded changes, since the tone is
    // still sounding when it starts.
    test_support::BootMachine({.options = {.touch_advance_ns = 0}});
    EXPECT_EQ(pc::test::SpeakerFrequency(), 0u);
    EXPECT_TRUE(pc::test::SpeakerChanges().empty());
}

// BEL on the console: the BIOS's beep on the speaker, over whatever the
// program sounds, without the console waiting for it.
struct BelCase {
    const char* name;
    void (*run)();
    // Pairs of milliseconds since boot and frequency, where 0 is silence.
    Changes expected;
};

void Bel() { pc::ConWriteChar(7); }

class SpeakerBel : public testing::TestWithParam<BelCase> {};

TEST_P(SpeakerBel, BeepsOnTheSpeaker) {
    const BelCase& c = GetParam();
    test_support::BootMachine({.options = {.touch_advance_ns = 0}});
    c.run();
    // Long enough for a waiting second beep to end, so a beep too many would show up in the list.
    pc::Delay(1000);
    EXPECT_EQ(pc::test::SpeakerChanges(), c.expected);
    EXPECT_EQ(pc::test::Beeps(), 0) << "the host's bell stays quiet";
}

// A beep lasts 125 ms and a waiting one follows after a 50 ms gap, so two BELs give 0 to 125 and
// 175 to 300. While one sounds and one waits, further BELs are dropped.
INSTANTIATE_TEST_SUITE_P(
    Console, SpeakerBel,
    testing::Values(BelCase{"one_beep", [] { Bel(); }, {{0, 896}, {125, 0}}},
                    BelCase{"two_bels_two_beeps", [] { Bel(), Bel(); }, {{0, 896}, {125, 0}, {175, 896}, {300, 0}}},
                    BelCase{"a_flood_adds_one_beep",
                            [] { Bel(), Bel(), Bel(), Bel(); },
                            {{0, 896}, {125, 0}, {175, 896}, {300, 0}}},
                    BelCase{"a_bel_after_the_beeps_is_a_new_beep",
                            [] {
                                Bel();
                                pc::Delay(400);
                                Bel();
                            },
                            {{0, 896}, {125, 0}, {400, 896}, {525, 0}}},
                    BelCase{"over_a_tone_which_comes_back",
                            [] {
                                Program(2281);
                                pc::PortOut(0x61, 0x03);
                                pc::Delay(100);
                                Bel();
                                pc::Delay(50);
                                // Written at 150, but the beep begun at 100 covers it until 225,
                                // when 881 appears instead of the old 523. The stop comes at 100 +
                                // 50 + 500 = 650.
                                Program(1355);  // changed under the beep: heard once it ends
                                pc::Delay(500);
                                pc::PortOut(0x61, 0x00);
                            },
                            {{0, 523}, {100, 896}, {225, 881}, {650, 0}}},
                    BelCase{"a_tone_stopped_under_the_beep_stays_stopped",
                            [] {
                                Program(2281);
                                pc::PortOut(0x61, 0x03);
                                Bel();
                                pc::Delay(10);
                                // Stopped at 10, while the beep still sounds, so the list shows
                                // nothing until 125 and then goes to 0 rather than back to 523.
                                // The tone and the beep both start at 0 and are two entries.
                                pc::PortOut(0x61, 0x00);
                            },
                            {{0, 523}, {0, 896}, {125, 0}}}),
    test_support::ByName);

TEST(SpeakerBel, TheConsoleNeverWaitsForTheBeep) {
    test_support::BootMachine({.options = {.touch_advance_ns = 0}});
    Bel();
    Bel();
    // Still 0 after two BELs: the second is queued and its caller does not wait for the first to
    // end.
    EXPECT_EQ(pc::PcMillis(), 0u);
    EXPECT_EQ(pc::test::SpeakerFrequency(), 896u);
}

// The two BELs of a set-up error come just before the door ends: both beeps
// are heard before the speaker is given back.
TEST(SpeakerBel, TheEndLetsTheBeepsFinish) {
    test_support::BootMachine({.options = {.touch_advance_ns = 0}});
    Bel();
    Bel();
    // No Delay runs in this test, so the shutdown itself has to let the 300 ms pass that both
    // beeps need.
    pc::detail::ShutdownDevices();
    EXPECT_EQ(pc::test::SpeakerChanges(), (Changes{{0, 896}, {125, 0}, {175, 896}, {300, 0}}));
}

TEST(SpeakerBel, WithoutASpeakerTheHostsBellRings) {
    pc::test::Options options;
    options.touch_advance_ns = 0;
    // Set before Boot, which takes the options. Without a speaker the BELs are not queued or
    // merged: two BELs ring the host's bell twice, where the speaker cases above expect none.
    options.env["HALVEX_SOUND"] = "none";
    pc::test::Boot(options);
    Bel();
    Bel();
    EXPECT_EQ(pc::test::Beeps(), 2);
    EXPECT_TRUE(pc::test::SpeakerChanges().empty());
}

}  // namespace
