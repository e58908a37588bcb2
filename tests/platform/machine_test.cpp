// The machine: the clock on the (virtual) host clock, the keyboard buffer,
// the exit-procedure chain, interrupt delivery through the 8259 and the ends
// that signals ask for.
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "platform/test/test_line.h"
#include "support/by_name.h"

namespace {

// Each test boots a fresh virtual machine, drives it through the same port, clock and keyboard
// calls a program would use, and reads the result back from the machine or from a log vector. PC
// time moves only when something waits or touches the machine; with touch_advance_ns at 0, as set
// here, a touch costs nothing, so wake-up times can be compared exactly. The exit and interrupt
// tests register plain functions that append to file-wide vectors, which must be cleared before
// each use. Code whose end is under test runs inside pc::test::Run, which returns the exit code.
pc::test::Options Exact(uint32_t start_seconds = 12 * 3600, double timescale = 1.0) {
    pc::test::Options o;
    o.touch_advance_ns = 0;
    o.start_seconds_since_midnight = start_seconds;
    o.timescale = timescale;
    return o;
}

// ---------------------------------------------------------------------------
// Clock

TEST(Clock, TimeOfDayAndTicksFollowTheClock) {
    pc::test::Boot(Exact(12 * 3600));
    pc::TimeOfDay t = pc::DosGetTime();
    EXPECT_EQ(t.hour, 12);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    uint16_t ticks = pc::BiosTicks();
    // The BIOS count is the low 16 bits of the ticks since midnight. Noon is 43200 s, or 786521
    // whole ticks, and after twelve wraps of 65536 the word holds 89.
    EXPECT_EQ(ticks, static_cast<uint16_t>(static_cast<uint64_t>(12 * 3600 * 1193182.0 / 65536.0)));
    pc::Delay(61'000);
    t = pc::DosGetTime();
    EXPECT_EQ(t.minute, 1);
    EXPECT_EQ(t.second, 1);
    // 61 s of ticks at 18.2065 a second.
    EXPECT_NEAR(static_cast<uint16_t>(pc::BiosTicks() - ticks), 1110.6, 1.0);
}

// Starts one second before midnight and waits two, so the clock must read 00:00:01. The tick count
// restarts as well: one second is about 18 ticks, well under the limit of 40, whereas a count that
// ran on would be far above it.
TEST(Clock, MidnightWrapsTheTimeOfDay) {
    pc::test::Boot(Exact(86'399));
    pc::Delay(2'000);
    pc::TimeOfDay t = pc::DosGetTime();
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 1);
    EXPECT_LT(pc::BiosTicks(), 40);
}

// At a timescale of 60 a PC minute costs one host second. Both clocks are read before and after
// the same Delay: the PC side must advance by exactly 60000 ms, the host side by 1e9 ns within a
// millisecond.
TEST(Clock, TimescaleMakesThePcClockFaster) {
    pc::test::Boot(Exact(12 * 3600, 60.0));
    uint64_t host_before = pc::test::NowNs();
    uint64_t pc_before = pc::PcMillis();
    pc::Delay(60'000);  // a PC minute
    EXPECT_EQ(pc::PcMillis() - pc_before, 60'000u);
    EXPECT_NEAR(static_cast<double>(pc::test::NowNs() - host_before), 1e9, 1e6) << "one host second";
    EXPECT_EQ(pc::DosGetTime().minute, 1);
}

// A tick lasts 65536 / 1193182 s, about 54.9 ms, so a sleep to the next one can't take more than
// 55 ms wherever in the tick it begins.
TEST(Clock, IdleSleepsUntilTheNextTick) {
    pc::test::Boot(Exact());
    uint16_t ticks = pc::BiosTicks();
    uint64_t before = pc::PcMillis();
    pc::Idle();
    EXPECT_EQ(static_cast<uint16_t>(pc::BiosTicks() - ticks), 1);
    EXPECT_LE(pc::PcMillis() - before, 55u);
}

// At noon the tick count stands at about 786521.34, so the next tick is some 36 ms off. Waking
// before 20 ms therefore shows that the key due at 5 ms ended the sleep, and not the tick.
TEST(Clock, AKeyEndsAnIdleSleepEarly) {
    pc::test::Boot(Exact());
    pc::test::PushKeyAt(pc::PcMillis() + 5, 'k');
    pc::Idle();
    EXPECT_TRUE(pc::KbdKeyPressed());
    EXPECT_LT(pc::PcMillis(), 20u);
}

// A long sleep with a deadline ends at the deadline, or earlier at whatever
// falls due first: a key, a caller's byte, the end of a beep, a paced
// line's next character. Each row sets something up at PC time 0 and sleeps
// with a deadline a minute away.
struct LongSleepCase {
    const char* name;
    std::map<std::string, std::string> env;
    void (*before)();
    uint64_t woken_at_ms;
};

class LongSleep : public testing::TestWithParam<LongSleepCase> {};

TEST_P(LongSleep, EndsAtTheDeadlineOrAtWhatFallsDueFirst) {
    const LongSleepCase& c = GetParam();
    pc::test::Options options = Exact();
    // The environment has to be in the options before Boot, since the paced row chooses its COM1
    // line through it.
    options.env = c.env;
    pc::test::Boot(options);
    pc::test::Run([&] {
        c.before();
        pc::IdleUntil(60'000);
        EXPECT_EQ(pc::PcMillis(), c.woken_at_ms);
    });
}

constexpr uint16_t kCom1 = 0x3F8;

// COM1 opened and programmed for 2400 bps, 8N1, as the driver leaves it.
void OpenCom1At2400() {
    // Bit 7 of the line control register maps the divisor onto the first two ports, so it must be
    // set before the divisor is written and cleared afterwards, or later writes to the base port
    // would change the speed instead of sending. The divisor is 115200 / 2400 = 48. The last write
    // raises DTR, RTS and OUT2.
    pc::PortOut(kCom1 + 3, 0x83);
    pc::PortOut(kCom1, 48);
    pc::PortOut(kCom1 + 1, 0);
    pc::PortOut(kCom1 + 3, 0x03);
    pc::PortOut(kCom1 + 4, 0x0B);
}

// The expected times are whole PC milliseconds, rounded down: in the paced row 1/240 s is 4.17 ms,
// which reads as 4. The nothing_due row is the control, where only the deadline can end the sleep.
INSTANTIATE_TEST_SUITE_P(Clock, LongSleep,
                         testing::Values(LongSleepCase{"nothing_due", {}, [] {}, 60'000},
                                         LongSleepCase{"a_key", {}, [] { pc::test::PushKeyAt(700, 'k'); }, 700},
                                         LongSleepCase{"a_callers_byte",
                                                       {},
                                                       [] {
                                                           OpenCom1At2400();
                                                           pc::test::CallerSendsAt(1, 400, "x");
                                                       },
                                                       400},
                                         LongSleepCase{"the_end_of_a_beep", {}, [] { pc::ConWriteChar(7); }, 125},
                                         // At 2400 bps a character takes 1/240 s: the first leaves at once,
                                         // and the sleep ends when the second's start bit goes out.
                                         LongSleepCase{"a_paced_lines_next_character",
                                                       {{"HALVEX_COM1", "stdio,pace"}},
                                                       [] {
                                                           OpenCom1At2400();
                                                           pc::PortOut(kCom1, 'a');
                                                           pc::PortOut(kCom1, 'b');
                                                       },
                                                       4}),
                         test_support::ByName);

// ---------------------------------------------------------------------------
// Keyboard

TEST(Keyboard, TypedKeysInOrderWithExtendedCodes) {
    pc::test::Boot();
    pc::test::PushKeys("ab");
    // An extended key takes two reads, first 0 and then its scan code, which is why four pushed
    // keys need five reads below.
    pc::test::PushKey(0, 0x40);  // F6
    pc::test::PushKey(3);        // Ctrl-C is a key
    EXPECT_TRUE(pc::KbdKeyPressed());
    EXPECT_TRUE(pc::KbdKeyPressed()) << "testing does not take the key";
    std::vector<int> got;
    for (int i = 0; i < 5; ++i) got.push_back(pc::KbdReadKey());
    EXPECT_EQ(got, (std::vector<int>{'a', 'b', 0, 0x40, 3}));
    EXPECT_FALSE(pc::KbdKeyPressed());
}

// The buffer is empty when the read starts, so the read itself has to let PC time run until the
// key arrives. The bound of 1999 leaves a millisecond for rounding.
TEST(Keyboard, ReadWaitsForALaterKey) {
    pc::test::Boot(Exact());
    pc::test::PushKeyAt(2'000, 'z');
    EXPECT_EQ(pc::KbdReadKey(), 'z');
    EXPECT_GE(pc::PcMillis(), 1'999u);
}

// A null setting leaves the variable unset, and then, as with "auto", the scripted host state
// shows through. "on" and "off" override it in both directions. Only the NumLock bit is compared.
TEST(Keyboard, NumLockFromTheSettings) {
    struct Case {
        uint8_t scripted;
        const char* setting;
        uint8_t want;
    };
    for (const Case& c :
         {Case{0, nullptr, 0}, Case{pc::kShiftNumLock, nullptr, pc::kShiftNumLock}, Case{0, "on", pc::kShiftNumLock},
          Case{pc::kShiftNumLock, "off", 0}, Case{pc::kShiftNumLock, "auto", pc::kShiftNumLock}}) {
        pc::test::Options o;
        o.shift_state = c.scripted;
        if (c.setting) o.env["HALVEX_NUMLOCK"] = c.setting;
        pc::test::Boot(o);
        EXPECT_EQ(pc::KbdShiftState() & pc::kShiftNumLock, c.want) << (c.setting ? c.setting : "unset");
    }
}

// ---------------------------------------------------------------------------
// Exit procedures

std::vector<std::string> ran;
void First() { ran.push_back("first"); }
void Second() { ran.push_back("second"); }
// Halts with a code of its own while the chain is already running, to show which code wins and
// whether the older procedures still get their turn.
void HaltsAgain() {
    ran.push_back("halts-again");
    pc::Halt(42);
}

// One way for a program to end: body is run as the main program, and code is the exit code that
// this end must give.
struct EndCase {
    const char* name;
    std::function<void()> body;
    int code;
};

class ExitChain : public testing::TestWithParam<EndCase> {};

TEST_P(ExitChain, RunsOnceNewestFirstOnEveryEnd) {
    pc::test::Boot();
    ran.clear();
    pc::AddExitProc(First);
    pc::AddExitProc(Second);
    EXPECT_EQ(pc::test::Run(GetParam().body), GetParam().code);
    EXPECT_EQ(ran, (std::vector<std::string>{"second", "first"}));
    // The chain was used up inside Run, so calling it again adds nothing to the log. It also
    // returns the code already settled, not the 0 passed in: the "halts" row still gives 7.
    EXPECT_EQ(pc::detail::RunExitProcs(0), GetParam().code) << "nothing runs a second time";
    EXPECT_EQ(ran.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Machine, ExitChain,
    testing::Values(EndCase{"returns", [] {}, 0}, EndCase{"halts", [] { pc::Halt(7); }, 7},
                    EndCase{"halts_inside_a_wait",
                            [] {
                                // RequestHalt only notes that an end is wanted; the Delay after it
                                // is the touch point where the program actually ends.
                                pc::detail::RequestHalt(255);
                                pc::Delay(10);
                            },
                            255},
                    EndCase{"throws", [] { throw std::runtime_error("x"); }, pc::detail::kExitUncaughtException},
                    EndCase{"runs_out_of_memory", [] { throw std::bad_alloc(); }, pc::detail::kExitOutOfMemory}),
    test_support::ByName);

// HaltsAgain was added last and so runs first. Its 42 replaces the 0 the program halted with, and
// First still runs after it.
TEST(ExitChain, AHaltInsideAnExitProcedureSetsTheCodeAndTheChainGoesOn) {
    pc::test::Boot();
    ran.clear();
    pc::AddExitProc(First);
    pc::AddExitProc(HaltsAgain);
    EXPECT_EQ(pc::test::Run([] { pc::Halt(0); }), 42);
    EXPECT_EQ(ran, (std::vector<std::string>{"halts-again", "first"}));
}

// ---------------------------------------------------------------------------
// Interrupts

struct FakeUart : pc::PortDevice {
    // Reads give 0 and writes are dropped, so an interrupt line moves only through SetIrqLine, and
    // an access to these ports serves purely as a touch point where delivery can happen.
    uint8_t In(uint16_t) override { return 0; }
    void Out(uint16_t, uint8_t) override {}
};
FakeUart uart3, uart4;
std::vector<int> delivered;
bool lower_line_in_handler = true;

// The line is lowered before the end of interrupt is sent. In the other order the 8259 would see
// it still raised and deliver it again, which is what clearing lower_line_in_handler brings about
// on purpose.
void Irq4Handler() {
    delivered.push_back(4);
    if (lower_line_in_handler) pc::detail::SetIrqLine(4, false);
    pc::PortOut(0x20, 0x20);  // end of interrupt
}
void Irq3Handler() {
    delivered.push_back(3);
    pc::detail::SetIrqLine(3, false);
    pc::PortOut(0x20, 0x20);
}

class Interrupts : public testing::Test {
protected:
    // Boot comes first, so that the ports and vectors are set on the new machine. IRQ n arrives at
    // vector 8 + n: IRQ3 at 0Bh and IRQ4 at 0Ch.
    void SetUp() override {
        pc::test::Boot();
        delivered.clear();
        lower_line_in_handler = true;
        pc::detail::RegisterPorts(0x3F8, 8, &uart4);
        pc::detail::RegisterPorts(0x2F8, 8, &uart3);
        pc::SetIntVec(0x0C, Irq4Handler);
        pc::SetIntVec(0x0B, Irq3Handler);
    }
    // In the 8259's mask register a set bit blocks its line, so unmasking clears bits and keeps
    // the others: 0x10 opens IRQ4, 0x08 IRQ3, and 0x18 both. The write is itself a touch point, so
    // a line already waiting is delivered before this returns.
    void Unmask(uint8_t bits) { pc::PortOut(0x21, pc::PortIn(0x21) & static_cast<uint8_t>(~bits)); }
};

TEST_F(Interrupts, MaskedLinesWaitUntilUnmasked) {
    pc::detail::SetIrqLine(4, true);
    pc::PortIn(0x3FD);
    EXPECT_TRUE(delivered.empty()) << "IRQ4 is masked as the BIOS leaves it";
    Unmask(0x10);
    EXPECT_EQ(delivered, std::vector<int>{4});
    pc::PortIn(0x3FD);
    EXPECT_EQ(delivered, std::vector<int>{4}) << "the handler lowered the line: once only";
}

// IRQ4 is raised first, yet IRQ3 must be served first: the order of delivery comes from priority,
// not from the order of arrival. Both are delivered before EnableInterrupts returns.
TEST_F(Interrupts, ClearedInterruptFlagHoldsDeliveryBack) {
    Unmask(0x18);
    pc::DisableInterrupts();
    pc::detail::SetIrqLine(4, true);
    pc::detail::SetIrqLine(3, true);
    pc::PortIn(0x3FD);
    EXPECT_TRUE(delivered.empty());
    pc::EnableInterrupts();
    EXPECT_EQ(delivered, (std::vector<int>{3, 4})) << "IRQ3 has the higher priority";
}

TEST_F(Interrupts, ALineStillRaisedAfterTheEndOfInterruptComesAgain) {
    Unmask(0x10);
    lower_line_in_handler = false;
    pc::detail::SetIrqLine(4, true);
    pc::PortIn(0x3FD);
    EXPECT_GT(delivered.size(), 1u);
    // The handler leaves the line up in this test, so it is lowered here by hand, after which
    // another touch must deliver nothing more.
    pc::detail::SetIrqLine(4, false);
    std::size_t seen = delivered.size();
    pc::PortIn(0x3FD);
    EXPECT_EQ(delivered.size(), seen);
}

// With no handler nobody would lower the line, so the machine sets the mask bit again: bit 3 was
// cleared by Unmask and must read back as set.
TEST_F(Interrupts, AnUnhandledLineIsMasked) {
    Unmask(0x08);
    pc::SetIntVec(0x0B, nullptr);
    pc::detail::SetIrqLine(3, true);
    pc::PortIn(0x3FD);
    EXPECT_TRUE(pc::PortIn(0x21) & 0x08);
}

// A signal's end waits for a touch point in the main program, never inside
// an interrupt handler.
void HandlerThatTouchesPorts() {
    delivered.push_back(4);
    pc::detail::RequestHalt(0);
    pc::PortIn(0x3FD);  // a touch point inside the handler: no end here
    delivered.push_back(40);
    pc::detail::SetIrqLine(4, false);
    pc::PortOut(0x20, 0x20);
}

// The handler asks for the end during the first port read, and the second read is a further touch
// point outside it. A body that simply returned would also give code 0, so it is the missing 99
// that proves the early end, while the 40 proves that the handler ran to its finish.
TEST_F(Interrupts, APendingEndIsActedOnOutsideTheHandler) {
    pc::SetIntVec(0x0C, HandlerThatTouchesPorts);
    Unmask(0x10);
    int code = pc::test::Run([] {
        pc::detail::SetIrqLine(4, true);
        pc::PortIn(0x3FD);
        pc::PortIn(0x3FD);
        delivered.push_back(99);  // never reached
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(delivered, (std::vector<int>{4, 40}));
}

}  // namespace
