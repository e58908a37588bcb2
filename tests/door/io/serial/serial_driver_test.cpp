// The serial port driver against the emulated UART and 8259: opening and
// closing, the divisor and line control, the receive ring and XON/XOFF, the
// send waits. The caller is the test back-end's in-memory line; the virtual
// clock moves only while the driver waits.
#include <gtest/gtest.h>

#include <string>

#include "door/io/serial.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "platform/test/test_line.h"
#include "support/by_name.h"
#include "support/door_test.h"
#include "viewer/door_state.h"

namespace {

// The 8259's mask register. A set bit holds its IRQ back, so opening a port has to clear one bit
// and closing it has to set that bit again.
constexpr uint16_t kPicMask = 0x21;
// 0xB8 has bits 3 and 4 set, so both serial IRQs start out masked. Opening COM1 must give 0xB8 &
// ~0x10 = 0xA8, and opening COM2 0xB8 & ~0x08 = 0xB0.
constexpr uint8_t kBiosPicMask = 0xB8;  // as the machine starts

// The vector and the mask bit both follow from the IRQ: IRQ 4 is vector 8 + 4 = 0x0C and bit 1 <<
// 4 = 0x10, IRQ 3 is 0x0B and 0x08. COM1 shares its pair with COM3, and COM2 with COM4, so only
// the base tells those ports apart.
struct PortRow {
    int16_t port;
    uint16_t base;
    uint16_t vector;
    uint8_t mask_bit;
};
constexpr PortRow kPorts[] = {
    {1, 0x3F8, 0x0C, 0x10}, {2, 0x2F8, 0x0B, 0x08}, {3, 0x3E8, 0x0C, 0x10}, {4, 0x2E8, 0x0B, 0x08}};

// Stands for whatever held the vector before the driver. The tests look only at its address, to
// see that the driver saved it and put it back.
void OtherHandler() {}

// Runs the door's side; returns its exit code.
int Door(const std::function<void()>& body) { return pc::test::Run(body); }

// Reads the rate back from the chip itself. With bit 7 of the line control register set, offsets 0
// and 1 show the divisor latch instead of the data and interrupt enable registers. For 300 bps
// they read 0x80 and 0x01, giving 0x180 = 384.
uint16_t Divisor(uint16_t base) {
    uint8_t lcr = pc::PortIn(base + 3);
    pc::PortOut(base + 3, lcr | 0x80);
    uint16_t divisor = static_cast<uint16_t>(pc::PortIn(base) | (pc::PortIn(base + 1) << 8));
    // Closes the latch again. Left open, later reads at offset 0 would give the divisor's low byte
    // instead of received data.
    pc::PortOut(base + 3, lcr);
    return divisor;
}

// Lets the machine run (interrupts delivered at each touch) until the
// condition holds or the PC clock has moved on by limit_ms.
template <typename Condition>
bool WaitFor(Condition condition, uint64_t limit_ms = 2000) {
    // The deadline is on the PC's clock, not the host's, so a long wait in a test costs little
    // real time and comes out the same on each run.
    uint64_t until = pc::PcMillis() + limit_ms;
    // The condition is tried before the clock, so one that already holds returns without idling. A
    // condition that is constantly false turns this into a plain wait of limit_ms during which
    // interrupts are still delivered.
    while (!condition()) {
        if (pc::PcMillis() > until) return false;
        pc::Idle();
    }
    return true;
}

// Empties the ring without waiting. ComCharReady has to guard each read, since an empty ring reads
// as 255 and could not be told from a received 0xFF.
std::string DrainRing() {
    std::string bytes;
    while (ComCharReady()) bytes.push_back(static_cast<char>(ComReadChar()));
    return bytes;
}

// Everything the caller sends, read through the ring, until nothing more
// arrives for a while.
std::string ReceiveAll(std::size_t expected) {
    std::string bytes;
    // The condition does the reading: each poll drains the ring, so more bytes can pass through
    // than the ring holds at once. The result of the wait is not looked at; on a timeout the short
    // string goes back and the caller's comparison fails.
    WaitFor([&] {
        bytes += DrainRing();
        return bytes.size() >= expected;
    });
    return bytes;
}

// ---------------------------------------------------------------------------
// Opening and closing.

std::string RowName(const PortRow& row) { return "COM" + std::to_string(row.port); }

class OpenEachPort : public testing::TestWithParam<PortRow> {};

TEST_P(OpenEachPort, TakesTheTableEntryUnmasksItsIrqAndRaisesTheModemLines) {
    const PortRow row = GetParam();
    test_support::BootDoor();
    Door([&] {
        // Installed before the open, so that the saved vector has a known value to be compared
        // with.
        pc::SetIntVec(static_cast<uint8_t>(row.vector), OtherHandler);
        ComOpen(row.port);
        ASSERT_TRUE(SerialDriver.PortOpen);
        EXPECT_EQ(SerialDriver.PortBase, row.base);
        EXPECT_EQ(SerialDriver.PortVector, row.vector);
        EXPECT_EQ(pc::GetIntVec(static_cast<uint8_t>(row.vector)), &ComReceiveHandler);
        EXPECT_EQ(SerialDriver.SavedPortVector, &OtherHandler);
        // Exactly one bit may change: the other IRQs keep the mask the machine started with.
        EXPECT_EQ(pc::PortIn(kPicMask), kBiosPicMask & ~row.mask_bit);
        // 0x0B is DTR (0x01), RTS (0x02) and OUT2 (0x08). On a PC, OUT2 gates the UART's interrupt
        // line, so without it nothing would reach the ring.
        EXPECT_EQ(pc::PortIn(row.base + 4) & 0x0B, 0x0B);  // DTR, RTS, OUT2
        EXPECT_EQ(pc::PortIn(row.base + 1), 0x01);         // received data only
        // Offset 2 reads as the interrupt identification register, whose top two bits are set
        // while the FIFO is on.
        EXPECT_EQ(pc::PortIn(row.base + 2) & 0xC0, 0xC0);  // FIFO on
        EXPECT_TRUE(pc::test::Dtr(row.port));
        EXPECT_TRUE(pc::test::Rts(row.port));
        // Looks at all four lines, since a mix-up between ports that share an IRQ would not show
        // in the vector or the mask.
        for (int other = 1; other <= 4; ++other)
            EXPECT_EQ(pc::test::LineOpened(other), other == row.port) << "COM" << other;
    });
}

TEST_P(OpenEachPort, CloseLeavesDtrUpRtsAndOut2OffTheVectorBackAndTheIrqMasked) {
    const PortRow row = GetParam();
    test_support::BootDoor();
    Door([&] {
        pc::SetIntVec(static_cast<uint8_t>(row.vector), OtherHandler);
        ComOpen(row.port);
        ComClose();
        EXPECT_FALSE(SerialDriver.PortOpen);
        // Read once, after the close, so that the three modem control checks speak of the same
        // moment.
        uint8_t mcr = pc::PortIn(row.base + 4);
        EXPECT_EQ(mcr & 0x01, 0x01) << "DTR stays raised";
        EXPECT_EQ(mcr & 0x02, 0) << "RTS off";
        EXPECT_EQ(mcr & 0x08, 0) << "OUT2 off";
        EXPECT_EQ(pc::PortIn(row.base + 1), 0x00);
        EXPECT_EQ(pc::PortIn(row.base + 2) & 0xC0, 0) << "FIFO off";
        EXPECT_EQ(pc::GetIntVec(static_cast<uint8_t>(row.vector)), &OtherHandler);
        // The bit was set at the start, so this is 0xB8 again for each row: the close undoes the
        // open's change and leaves the other IRQs alone.
        EXPECT_EQ(pc::PortIn(kPicMask), kBiosPicMask | row.mask_bit);
        EXPECT_TRUE(pc::test::Dtr(row.port));
        EXPECT_FALSE(pc::test::Rts(row.port));
        ComClose();  // a second close changes nothing
        EXPECT_EQ(pc::GetIntVec(static_cast<uint8_t>(row.vector)), &OtherHandler);
    });
}

INSTANTIATE_TEST_SUITE_P(Serial, OpenEachPort, testing::ValuesIn(kPorts), test_support::ByName);

// The rows carry a name of their own, as the port number alone would not do: a minus sign is not
// allowed in a gtest name.
struct OutsidePort {
    const char* name;
    int16_t port;
};

class OutsideThePortTable : public testing::TestWithParam<OutsidePort> {};

TEST_P(OutsideThePortTable, ChangesNothingAndTouchesNoPort) {
    test_support::BootDoor();
    Door([&] {
        // The open is refused without an error, and the calls below then run against a driver that
        // is still closed. They have to return at once, without waiting for a transmitter.
        ComOpen(GetParam().port);
        EXPECT_FALSE(SerialDriver.PortOpen);
        ComSetParams(2400, 8, 0, 1);
        ComSendString("hello");
        EXPECT_TRUE(CarrierDetected()) << "a closed port reports the carrier present";
        EXPECT_FALSE(ComCharReady());
        EXPECT_EQ(pc::PortIn(kPicMask), kBiosPicMask);
    });
    // Checked after the door has ended, so that anything its shutdown might send or open is
    // covered too.
    for (int com = 1; com <= 4; ++com) {
        EXPECT_FALSE(pc::test::LineOpened(com)) << "COM" << com;
        EXPECT_EQ(pc::test::CallerReceived(com), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Serial, OutsideThePortTable,
                         testing::Values(OutsidePort{"Port0", 0}, OutsidePort{"Port5", 5},
                                         OutsidePort{"PortMinus1", -1}, OutsidePort{"Port255", 255}),
                         test_support::ByName);

TEST(SerialOpen, ASecondOpenChangesNothingEvenForAnotherPort) {
    test_support::BootDoor();
    Door([] {
        ComOpen(1);
        // COM2 would need IRQ 3. The mask below shows that its bit was left set: only 0x10 is
        // cleared, giving 0xA8.
        ComOpen(2);
        EXPECT_EQ(SerialDriver.PortBase, 0x3F8);
        EXPECT_EQ(SerialDriver.PortVector, 0x0C);
        EXPECT_EQ(pc::PortIn(kPicMask), kBiosPicMask & ~0x10);
    });
    EXPECT_FALSE(pc::test::LineOpened(2));
}

TEST(SerialOpen, AReceiveInterruptBeforeTheFifoIsOnIsNotLost) {
    test_support::BootDoor();
    // Queued before the door starts, so the bytes are already waiting while ComOpen is still
    // programming the UART.
    pc::test::CallerSends(1, "early");
    Door([] {
        ComOpen(1);
        EXPECT_EQ(ReceiveAll(5), "early");
    });
}

// ---------------------------------------------------------------------------
// Rate and line format.

struct DivisorRow {
    int32_t rate;
    uint16_t divisor;
};

std::string RowName(const DivisorRow& row) { return std::to_string(row.rate) + "bps"; }

class DivisorTable : public testing::TestWithParam<DivisorRow> {};

TEST_P(DivisorTable, IsTheQuotientOf115200) {
    test_support::BootDoor();
    // The lambda needs no capture for GetParam, which is a static member in gtest.
    Door([] {
        ComOpen(1);
        ComSetParams(GetParam().rate, 8, 0, 1);
        EXPECT_EQ(Divisor(0x3F8), GetParam().divisor);
        // 0x3FB is COM1's line control register. 0x03 means eight data bits, no parity and one
        // stop bit, with bit 7, the latch bit, clear.
        EXPECT_EQ(pc::PortIn(0x3FB), 0x03) << "the divisor latch is closed again";
    });
    // Works back from the divisor, not from the rate. A divisor of 0 is expected to show as 0 bps
    // on the line, and the test for it also keeps this from dividing by zero.
    uint32_t expected_bps = GetParam().divisor ? 115200u / GetParam().divisor : 0u;
    EXPECT_EQ(pc::test::LineFormat(1).bits_per_second, expected_bps);
}

INSTANTIATE_TEST_SUITE_P(Serial, DivisorTable,
                         testing::Values(DivisorRow{300, 384}, DivisorRow{1200, 96}, DivisorRow{2400, 48},
                                         DivisorRow{9600, 12}, DivisorRow{14400, 8}, DivisorRow{19200, 6},
                                         DivisorRow{38400, 3}, DivisorRow{57600, 2}, DivisorRow{115200, 1},
                                         DivisorRow{230400, 0}),
                         test_support::ByName);

TEST(SerialRate, ZeroKeepsTheDivisorAndStillProgramsTheLineControl) {
    test_support::BootDoor();
    Door([] {
        ComOpen(1);
        ComSetParams(2400, 8, 0, 1);
        // A rate of 0 has no quotient, so the divisor step is skipped and the 48 from the 2400 bps
        // call stays. The format still changes: 0x02 for seven data bits, 0x04 for two stop bits
        // and 0x18 for even parity make 0x1E.
        ComSetParams(0, 7, 1, 2);
        EXPECT_EQ(Divisor(0x3F8), 48);
        EXPECT_EQ(pc::PortIn(0x3FB), 0x1E);
    });
    EXPECT_EQ(pc::test::LineFormat(1).data_bits, 7);
    EXPECT_EQ(pc::test::LineFormat(1).parity, 'E');
    EXPECT_EQ(pc::test::LineFormat(1).stop_bits, 2);
}

// As the table shows, data runs from 5 to 8, parity is 0 for none, 1 for even and 2 for odd, and
// stop is 1 or 2.
struct LineControlRow {
    int16_t data, parity, stop;
    int expected;  // -1: unchanged
};

std::string RowName(const LineControlRow& row) {
    // Spells out the sign, since gtest takes only letters, digits and underscores in a test name.
    auto number = [](int16_t n) { return n < 0 ? "minus" + std::to_string(-n) : std::to_string(n); };
    return "Data" + number(row.data) + "Parity" + number(row.parity) + "Stop" + number(row.stop);
}

class LineControl : public testing::TestWithParam<LineControlRow> {};

TEST_P(LineControl, WritesTheLcrValueOrNothing) {
    const LineControlRow row = GetParam();
    test_support::BootDoor();
    Door([&] {
        ComOpen(1);
        pc::PortOut(0x3FB, 0x07);  // a value none of the rows gives
        ComSetLineControl(row.data, row.parity, row.stop);
        // A refused call must leave the whole register alone. If only the bad part were skipped,
        // the 0x07 put there before would lose some of its bits.
        EXPECT_EQ(pc::PortIn(0x3FB), row.expected < 0 ? 0x07 : row.expected);
    });
}

// Each refused row has one argument out of range and the other two valid, on both sides of the
// range: data 4 and 9, parity -1 and 3, stop 0 and 3. So each limit is tested by itself.
INSTANTIATE_TEST_SUITE_P(Serial, LineControl,
                         testing::Values(LineControlRow{8, 0, 1, 0x03}, LineControlRow{7, 1, 2, 0x1E},
                                         LineControlRow{5, 2, 1, 0x08}, LineControlRow{6, 0, 2, 0x05},
                                         LineControlRow{8, 3, 1, -1}, LineControlRow{4, 0, 1, -1},
                                         LineControlRow{9, 0, 1, -1}, LineControlRow{8, 0, 0, -1},
                                         LineControlRow{8, 0, 3, -1}, LineControlRow{8, -1, 1, -1}),
                         test_support::ByName);

TEST(SerialRate, SetParamsOnAClosedPortDoesNothing) {
    test_support::BootDoor();
    Door([] { ComSetParams(2400, 7, 1, 2); });
    EXPECT_FALSE(pc::test::LineOpened(1));
}

// ---------------------------------------------------------------------------
// Reception: the ring and XON/XOFF.

TEST(SerialReceive, EveryByteValueArrivesInOrderWithoutSoftwareFlowControl) {
    test_support::BootDoor();
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    pc::test::CallerSends(1, all);
    Door([&] {
        // Set before the open, because bytes may come in as soon as the port is up. With flow
        // control on, 0x11 and 0x13 would be taken out and only 254 bytes would arrive.
        SerialDriver.XonXoffFlowControl = false;
        ComOpen(1);
        EXPECT_EQ(ReceiveAll(256), all);
    });
}

TEST(SerialReceive, AnEmptyRingReads255AndLeavesTheIndices) {
    test_support::BootDoor();
    Door([] {
        ComOpen(1);
        // Equal indices mean an empty ring wherever they stand. 17 is used instead of 0 so that a
        // read which reset the indices would be noticed.
        SerialDriver.RxHead = 17;
        SerialDriver.RxTail = 17;
        EXPECT_FALSE(ComCharReady());
        // 255 is also a byte a caller can send, so a reader has to ask ComCharReady first.
        EXPECT_EQ(ComReadChar(), 255);
        EXPECT_EQ(SerialDriver.RxHead, 17);
        EXPECT_EQ(SerialDriver.RxTail, 17);
    });
}

TEST(SerialReceive, ARingWith1023UnreadDropsNewBytesOnly) {
    test_support::BootDoor();
    std::string sent;
    // The running alphabet makes a lost or repeated byte show as a shift in the text, which a
    // single repeated letter would hide.
    for (int i = 0; i < 1100; ++i) sent.push_back(static_cast<char>('A' + i % 26));
    pc::test::CallerSends(1, sent);
    Door([&] {
        ComOpen(1);
        // Nobody reads while the bytes come in.
        WaitFor([] { return false; }, 200);
        // Of the 1100 bytes the first 1023 are kept and the last 77 are dropped. Since equal
        // indices mean empty, a full ring has to stop one slot short; storing one more byte would
        // make it look empty.
        EXPECT_EQ(DrainRing(), sent.substr(0, 1023));
        pc::test::CallerSends(1, "after");
        EXPECT_EQ(ReceiveAll(5), "after") << "the ring works on after an overflow";
    });
}

TEST(SerialReceive, TheRingWrapsAroundItsEnd) {
    test_support::BootDoor();
    Door([] {
        ComOpen(1);
        std::string got;
        // Five rounds of 700 bytes are 3500, more than three times the 1023 the ring can hold, so
        // the indices must pass its end. Each round is read out before the next is sent, so
        // nothing overflows, and each has its own letter so that stale bytes show.
        for (int round = 0; round < 5; ++round) {
            std::string chunk(700, static_cast<char>('a' + round));
            pc::test::CallerSends(1, chunk);
            got = ReceiveAll(700);
            EXPECT_EQ(got, chunk) << "round " << round;
        }
    });
}

// The ring field is what a reader may see, and xoff_after is whether sending would still be held
// once all the bytes are in.
struct FlowRow {
    const char* caller_sends;
    const char* ring;
    bool xoff_after;
};

// The bytes as the caller sends them, XON and XOFF by name.
std::string RowName(const FlowRow& row) {
    // Control bytes cannot stand in a test name, so the two are written as words: "a", XOFF, "b"
    // becomes a_XOFF_b.
    std::string name;
    for (const char* c = row.caller_sends; *c; ++c)
        name += *c == '\x13' ? "_XOFF_" : *c == '\x11' ? "_XON_" : std::string(1, *c);
    return name;
}

class XonXoffInOneInterrupt : public testing::TestWithParam<FlowRow> {};

TEST_P(XonXoffInOneInterrupt, AreNeverStoredAndTheOtherBytesAre) {
    test_support::BootDoor();
    pc::test::CallerSends(1, GetParam().caller_sends);
    Door([] {
        ComOpen(1);
        // Nothing is read until all the bytes are in, so the flag checked below is the result of
        // the whole sequence.
        WaitFor([] { return false; }, 50);
        EXPECT_EQ(DrainRing(), GetParam().ring);
        EXPECT_EQ(SerialDriver.XoffReceived, GetParam().xoff_after);
    });
}

// Any byte after an XOFF ends the pause, not just XON: in the second row the "b" does it and is
// stored as well. In the fourth the "x" ends the pause and the last XOFF starts a new one. The
// second row's literal is split because "\x13b" would be read as one longer hex escape.
INSTANTIATE_TEST_SUITE_P(Serial, XonXoffInOneInterrupt,
                         testing::Values(FlowRow{"ab\x13", "ab", true},
                                         FlowRow{"a\x13"
                                                 "b",
                                                 "ab", false},
                                         FlowRow{"\x13\x11", "", false}, FlowRow{"\x13\x13x\x13", "x", true},
                                         FlowRow{"\x11\x11z", "z", false}),
                         test_support::ByName);

// ---------------------------------------------------------------------------
// Sending: XOFF pauses, CTS and the tick budget, DTR before every byte.

enum class Resume { kXon, kOtherByte, kCarrierLoss };

std::string RowName(Resume r) {
    switch (r) {
    case Resume::kXon: return "Xon";
    case Resume::kOtherByte: return "OtherByte";
    case Resume::kCarrierLoss: return "CarrierLoss";
    }
    return "";
}

class XoffPause : public testing::TestWithParam<Resume> {};

TEST_P(XoffPause, HoldsTheNextByteUntilItEnds) {
    test_support::BootDoor();
    Door([] {
        ComOpen(1);
        pc::test::CallerSends(1, "\x13");
        // The XOFF has to be taken in before the send starts, otherwise the byte could leave
        // before the pause exists and the time measured would mean nothing.
        ASSERT_TRUE(WaitFor([] { return SerialDriver.XoffReceived; }));
        uint64_t start_ms = pc::PcMillis();
        // The event that ends the pause is scheduled ahead, because ComSendChar does not return
        // while it is held and the test cannot act in the meantime.
        switch (GetParam()) {
        case Resume::kXon: pc::test::CallerSendsAt(1, start_ms + 3000, "\x11"); break;
        case Resume::kOtherByte: pc::test::CallerSendsAt(1, start_ms + 3000, "k"); break;
        case Resume::kCarrierLoss: pc::test::SetCarrierAt(1, start_ms + 3000, false); break;
        }
        ComSendChar('!');
        uint64_t waited_ms = pc::PcMillis() - start_ms;
        EXPECT_GE(waited_ms, 3000u);
        EXPECT_LT(waited_ms, 3100u);
        // The byte that ends the pause is data and stays readable, while an XON is used up by the
        // driver.
        EXPECT_EQ(DrainRing(), GetParam() == Resume::kOtherByte ? "k" : "");
    });
    // In all three cases the held byte is sent in the end. Losing the carrier ends the pause but
    // does not drop the byte.
    EXPECT_NE(pc::test::CallerReceived(1).find('!'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Serial, XoffPause, testing::Values(Resume::kXon, Resume::kOtherByte, Resume::kCarrierLoss),
                         test_support::ByName);

// The same pauses on a long run: where the line takes runs (a socket or a
// descriptor, unpaced) the driver looks at XOFF once per piece, on a serial
// device once per byte; either way the XOFF that comes in the middle of the
// run holds the rest of it until XON, another byte or the loss of carrier,
// and nothing of it is lost.
struct LineRow {
    const char* line;  // HALVEX_COM1
    const char* name;
};

struct RunPauseRow {
    const char* line;  // HALVEX_COM1
    Resume resume;
    const char* name;
};

class XoffInARun : public testing::TestWithParam<RunPauseRow> {};

TEST_P(XoffInARun, HoldsTheRestOfTheRunUntilItEnds) {
    test_support::BootDoor({.com1 = GetParam().line});
    std::string run;
    for (int i = 0; i < 100'000; ++i) run.push_back(static_cast<char>('a' + i % 26));
    Door([&] {
        ComOpen(1);
        // Throws away what the caller got while the port was opened, so that the comparison at the
        // end sees the run and nothing else.
        pc::test::TakeCallerReceived(1);
        const uint64_t start_ms = pc::PcMillis();
        // Two milliseconds after the start, so the XOFF meets a run already under way instead of
        // one that has not begun.
        pc::test::CallerSendsAt(1, start_ms + 2, "\x13");
        switch (GetParam().resume) {
        case Resume::kXon: pc::test::CallerSendsAt(1, start_ms + 3000, "\x11"); break;
        case Resume::kOtherByte: pc::test::CallerSendsAt(1, start_ms + 3000, "k"); break;
        case Resume::kCarrierLoss: pc::test::SetCarrierAt(1, start_ms + 3000, false); break;
        }
        // Returns only when the whole run has been handed over, so the time taken includes the
        // pause: 3000 ms at least, since nothing ends it earlier.
        ComSendBytes(reinterpret_cast<const uint8_t*>(run.data()), run.size());
        const uint64_t took_ms = pc::PcMillis() - start_ms;
        EXPECT_GE(took_ms, 3000u) << "the XOFF held the run";
        EXPECT_LT(took_ms, 3600u);  // the pause, and the run's own time on this clock
        EXPECT_EQ(DrainRing(), GetParam().resume == Resume::kOtherByte ? "k" : "");
    });
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 100,000 bytes.
    EXPECT_TRUE(pc::test::CallerReceived(1) == run);
}

INSTANTIATE_TEST_SUITE_P(Serial, XoffInARun,
                         testing::Values(RunPauseRow{"fd:5,raw", Resume::kXon, "RunXon"},
                                         RunPauseRow{"fd:5,raw", Resume::kOtherByte, "RunOtherByte"},
                                         RunPauseRow{"fd:5,raw", Resume::kCarrierLoss, "RunCarrierLoss"},
                                         RunPauseRow{"tcp:bbs:23", Resume::kXon, "TelnetRunXon"},
                                         RunPauseRow{"/dev/ttyS0", Resume::kXon, "DeviceXon"},
                                         RunPauseRow{"/dev/ttyS0", Resume::kCarrierLoss, "DeviceCarrierLoss"}),
                         test_support::ByName);

// A caller who hangs up on a line with `hangup` ends the door in the middle
// of a long send, whether the line takes the send whole in pieces or byte
// by byte: the rest of the run is never sent.
class HangUpInARun : public testing::TestWithParam<LineRow> {};

TEST_P(HangUpInARun, EndsTheDoorBeforeTheRunIsDone) {
    test_support::BootDoor({.com1 = GetParam().line});
    const std::string run(2'000'000, 'x');
    // Stays false if the door ends inside ComSendBytes, since control then does not come back to
    // the lines after the call.
    bool finished = false;
    const int exit_code = Door([&] {
        ComOpen(1);
        // The hang-up comes before the send, yet the driver has to notice it from within the send
        // loop, which is the only thing running from here on.
        pc::test::CallerHangsUp(1);
        ComSendBytes(reinterpret_cast<const uint8_t*>(run.data()), run.size());
        finished = true;
    });
    // A caller who hangs up is a normal end for the door, not an error, so the exit code is 0.
    EXPECT_EQ(exit_code, 0);
    EXPECT_FALSE(finished);
    EXPECT_LT(pc::test::CallerReceived(1).size(), run.size());
}

INSTANTIATE_TEST_SUITE_P(Serial, HangUpInARun,
                         testing::Values(LineRow{"fd:5,hangup", "Descriptor"}, LineRow{"/dev/ttyS0,hangup", "Device"}),
                         test_support::ByName);

// On a serial device byte by byte, on a descriptor as a run: CTS is looked
// at before each byte, or before each piece, and a byte whose budget runs
// out is dropped either way.
class CtsHeldLow : public testing::TestWithParam<LineRow> {};

TEST_P(CtsHeldLow, DropsEachByteAfterItsOwnBudget) {
    test_support::BootDoor({.com1 = GetParam().line});
    Door([] {
        ComOpen(1);
        pc::test::TakeCallerReceived(1);
        pc::test::SetCts(1, false);
        uint64_t start_ms = pc::PcMillis();
        // The call returns although the byte was not sent: once the budget runs out the byte is
        // given up, so a stuck line slows the door down but does not stop it for good.
        ComSendString("x");
        uint64_t first_ms = pc::PcMillis() - start_ms;
        ComSendString("y");
        // The first wait is taken off, so this shows that the second byte gets a full budget of
        // its own and not what the first one left.
        uint64_t second_ms = pc::PcMillis() - start_ms - first_ms;
        // 2160 tick changes, the first of them up to one tick away.
        constexpr double kTickMs = 65536.0 * 1000.0 / 1193182.0;
        // A tick is about 54.925 ms, so 2160 of them are about 118.6 seconds. The bounds allow one
        // tick either way, 118,584 to 118,694 ms, because a wait may start anywhere within a tick.
        for (uint64_t ms : {first_ms, second_ms}) {
            EXPECT_GE(static_cast<double>(ms), 2159 * kTickMs);
            EXPECT_LE(static_cast<double>(ms), 2161 * kTickMs);
        }
        // With CTS up again the next byte goes out. The caller ends up with "z" alone, so "x" and
        // "y" were dropped and not kept for later.
        pc::test::SetCts(1, true);
        ComSendString("z");
    });
    EXPECT_EQ(pc::test::CallerReceived(1), "z");
}

INSTANTIATE_TEST_SUITE_P(Serial, CtsHeldLow,
                         testing::Values(LineRow{"/dev/ttyS0", "Device"}, LineRow{"fd:5,raw", "Descriptor"}),
                         test_support::ByName);

TEST(SerialSend, ACallerWhoStopsReadingHoldsTheTransmitterAndTheBudgetApplies) {
    test_support::BootDoor();
    Door([] {
        ComOpen(1);
        // CTS stays up here. It is the host side that takes no more bytes, so the send is held by
        // the transmitter and not by the modem lines.
        pc::test::SetCallerRoom(1, 0);
        uint64_t start_ms = pc::PcMillis();
        String255 line(std::string(255, 'x'));
        // The host buffer takes nothing: the batch fills, then the
        // transmitter stays busy and a byte waits out its budget.
        while (pc::PcMillis() - start_ms < 100'000) ComSendString(line);
        uint64_t elapsed_ms = pc::PcMillis() - start_ms;
        EXPECT_GE(elapsed_ms, 100'000u);
        // Gives the caller unlimited room again, so that what is still held can drain.
        pc::test::SetCallerRoom(1, SIZE_MAX);
        ComSendString("end");
        // Only the ending is compared, because how many of the x's were dropped depends on how the
        // budgets fell. The wait is needed since bytes already batched have to leave first.
        EXPECT_TRUE(WaitFor([] { return pc::test::CallerReceived(1).ends_with("end"); }));
    });
}

TEST(SerialSend, RaisesDtrRtsAndOut2AgainBeforeEveryByte) {
    test_support::BootDoor();
    Door([] {
        ComOpen(1);
        // Drops all the modem control outputs behind the driver's back. The send has to set them
        // itself and cannot count on ComOpen having done so.
        pc::PortOut(0x3FC, 0x00);
        EXPECT_FALSE(pc::test::Dtr(1));
        ComSendChar('a');
        EXPECT_EQ(pc::PortIn(0x3FC) & 0x0B, 0x0B);
        EXPECT_TRUE(pc::test::Dtr(1));
        EXPECT_TRUE(pc::test::Rts(1));
    });
    EXPECT_EQ(pc::test::CallerReceived(1), "a");
}

TEST(SerialSend, EveryByteValueLeavesUnchangedOnARawLine) {
    test_support::BootDoor();
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    Door([&] {
        ComOpen(1);
        // Sent in halves because 256 bytes are one more than a String255 holds.
        ComSendString(all.substr(0, 128));
        ComSendString(all.substr(128));
    });
    EXPECT_EQ(pc::test::CallerReceived(1), all);
}

// The send loop keeps the machine's touch count in variables of its own
// while it runs: every touch must still reach the machine, so its clock
// (which this back-end moves by touches) and the countdown to its next full
// service come out exactly as for the driver's accesses made one by one
// through the plain port calls.
enum class SendForm { kOneRun, kCharByChar, kPlainPortCalls };

TEST(SerialSend, TheSendLoopTouchesTheMachineExactlyAsItsPlainPortAccessesWould) {
    std::string bytes;
    // 7 shares no factor with 256, so each stretch of 256 bytes holds every byte value once, in a
    // mixed order.
    for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 7));
    struct After {
        uint64_t pc_ns = 0;
        uint32_t countdown = 0;
        std::string received;
    };
    // Boots a new machine for each form, so that all three start from the same clock and countdown
    // and the end values can be compared exactly.
    auto send = [&](SendForm form) {
        test_support::BootDoor();
        After after;
        Door([&] {
            ComOpen(1);
            for (char c : bytes) {
                // The whole run goes out in a single call after the loop, so this form leaves
                // before the first byte.
                if (form == SendForm::kOneRun) break;
                if (form == SendForm::kCharByChar) {
                    ComSendChar(static_cast<uint8_t>(c));
                    continue;
                }
                (void)pc::BiosTicks();
                // From the tick read to the interrupt enable, this is the driver's sequence for
                // one byte. Its accesses are what is being counted: adding, dropping or repeating
                // one here shifts the clock and the countdown, and the comparison fails.
                pc::PortOut(0x3FC, static_cast<uint8_t>(pc::PortIn(0x3FC) | 0x0B));
                ASSERT_TRUE(pc::PortIn(0x3FE) & 0x10);  // CTS
                ASSERT_TRUE(pc::PortIn(0x3FD) & 0x20);  // THRE
                pc::DisableInterrupts();
                pc::PortOut(0x3F8, static_cast<uint8_t>(c));
                pc::EnableInterrupts();
            }
            if (form == SendForm::kOneRun) ComSendBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            // Taken inside the body, right after the last byte, before the door's shutdown can
            // touch the machine and move these values.
            after.pc_ns = pc::detail::PcNanos();
            after.countdown = pc::detail::cpu.countdown;
        });
        after.received = pc::test::CallerReceived(1);
        return after;
    };
    // The plain port calls are the measure for the other two forms. If they did not deliver every
    // byte the comparison would mean nothing, so the test stops here.
    const After plain = send(SendForm::kPlainPortCalls);
    ASSERT_EQ(plain.received, bytes);
    for (SendForm form : {SendForm::kOneRun, SendForm::kCharByChar}) {
        SCOPED_TRACE(form == SendForm::kOneRun ? "one run" : "char by char");
        const After after = send(form);
        EXPECT_EQ(after.received, bytes);
        // Compared exactly, without a tolerance: a single touch too many or too few over the 5000
        // bytes is an error.
        EXPECT_EQ(after.pc_ns, plain.pc_ns);
        EXPECT_EQ(after.countdown, plain.countdown);
    }
}

TEST(SerialCarrier, FollowsTheModemsDcd) {
    test_support::BootDoor();
    Door([] {
        ComOpen(1);
        EXPECT_TRUE(CarrierDetected());
        // A changed carrier shows at the very next call, since nothing is waited for between the
        // two lines.
        pc::test::SetCarrier(1, false);
        EXPECT_FALSE(CarrierDetected());
        pc::test::SetCarrier(1, true);
        EXPECT_TRUE(CarrierDetected());
        pc::test::CallerHangsUp(1);
        // A hang-up may take a while to reach the modem lines, so it is waited for. The door goes
        // on running here, unlike on the lines with `hangup` above.
        EXPECT_TRUE(WaitFor([] { return !CarrierDetected(); }));
    });
}

// ---------------------------------------------------------------------------
// Wiring errors: a line that cannot be opened is a set-up error.

struct WiringErrorRow {
    const char* env_value;     // HALVEX_COM1, nullptr: unset
    const char* open_failure;  // what the line's open says, nullptr: opens
    const char* message_holds;
};

std::string RowName(const WiringErrorRow& row) {
    return std::string(row.env_value ? row.env_value : "Unset") + (row.open_failure ? "_OpenFails" : "");
}

class WiringError : public testing::TestWithParam<WiringErrorRow> {};

TEST_P(WiringError, EndsTheDoorWithAMessageNamingTheSetting) {
    const WiringErrorRow row = GetParam();
    std::map<std::string, std::string> env;
    // An unset variable is left out of the environment altogether, since an empty value would be a
    // different case from the default.
    if (row.env_value) env["HALVEX_COM1"] = row.env_value;
    env["HALVEX_SOUND"] = "none";  // the message's BELs ring the host's bell, counted one by one
    test_support::BootDoor({.options = {.env = env}});
    // Arranged after the boot and before the door runs: the line is opened by ComOpen, so that is
    // where the failure shows.
    if (row.open_failure) pc::test::FailLineOpen(1, row.open_failure);
    bool after_open = false;
    int code = Door([&] {
        ComOpen(1);
        after_open = true;
    });
    EXPECT_EQ(code, 0);
    // The error ends the door from within ComOpen, so code after the call may rely on having a
    // line.
    EXPECT_FALSE(after_open);
    EXPECT_FALSE(SerialDriver.PortOpen);
    std::string plain = pc::test::PlainOutput();
    EXPECT_NE(plain.find(row.message_holds), std::string::npos) << plain;
    EXPECT_NE(plain.find("\xFE ERROR: "), std::string::npos) << plain;
    EXPECT_EQ(pc::test::Beeps(), 2);
}

// The first four rows fail while the setting is read, the last two while the line is opened. The
// row with no setting must still name HALVEX_COM1, with the default it stands for, so that the
// user knows what to change.
INSTANTIATE_TEST_SUITE_P(
    Serial, WiringError,
    testing::Values(WiringErrorRow{"bogus:1", nullptr, "HALVEX_COM1=bogus:1: unknown line kind 'bogus:1'"},
                    WiringErrorRow{"stdio,fast", nullptr, "HALVEX_COM1=stdio,fast: unknown line option 'fast'"},
                    WiringErrorRow{"fd:x", nullptr, "HALVEX_COM1=fd:x: 'x' is not a descriptor number"},
                    WiringErrorRow{"tcp:nohost", nullptr, "expected tcp:HOST:PORT"},
                    WiringErrorRow{nullptr, "cannot open /dev/ttyS0: No such file or directory",
                                   "HALVEX_COM1=/dev/ttyS0 (the default): cannot open /dev/ttyS0"},
                    WiringErrorRow{"/dev/ttyUSB3", "busy", "HALVEX_COM1=/dev/ttyUSB3: busy"}),
    test_support::ByName);

TEST(SerialWiring, SetComLineReplacesTheEnvironmentAndIsNamedInItsError) {
    test_support::BootDoor({.com1 = "/dev/ttyS0"});
    EXPECT_TRUE(pc::ComLineConfigured(1));
    EXPECT_FALSE(pc::ComLineConfigured(2));
    // Replaces the valid /dev/ttyS0 with a line whose option is unknown. The line is not judged
    // until ComOpen, and the message then quotes it with its port instead of naming HALVEX_COM1,
    // which is not where it came from.
    pc::SetComLine(1, "fd:7,rawish");
    int code = Door([] { ComOpen(1); });
    EXPECT_EQ(code, 0);
    EXPECT_NE(pc::test::PlainOutput().find("the line 'fd:7,rawish' for COM1: unknown line option 'rawish'"),
              std::string::npos)
        << pc::test::PlainOutput();
}

}  // namespace
