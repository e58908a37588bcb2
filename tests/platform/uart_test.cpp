// The emulated UART register by register, below the driver: the FIFO's
// trigger level and character timeout as the interrupt identification shows
// them, loopback, modem status changes, and a paced line's transmitter.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "platform/test/test_line.h"
#include "support/by_name.h"
#include "support/test_machine.h"

namespace {

constexpr uint16_t kBase = 0x3F8;
constexpr uint16_t kRbr = kBase, kThr = kBase, kIer = kBase + 1, kIir = kBase + 2, kFcr = kBase + 2, kLcr = kBase + 3,
                   kMcr = kBase + 4, kLsr = kBase + 5, kMsr = kBase + 6, kScr = kBase + 7;

// Lets the machine run for ms of PC time.
void RunFor(uint64_t ms) {
    uint64_t until = pc::PcMillis() + ms;
    while (pc::PcMillis() < until) pc::Idle();
}

void Program(uint8_t fcr, uint16_t divisor = 3) {
    pc::PortOut(kLcr, 0x83);
    pc::PortOut(kBase, static_cast<uint8_t>(divisor));
    pc::PortOut(kBase + 1, static_cast<uint8_t>(divisor >> 8));
    pc::PortOut(kLcr, 0x03);
    pc::PortOut(kMcr, 0x0B);
    pc::PortOut(kIer, 0x01);
    pc::PortOut(kFcr, fcr);
}

struct TriggerRow {
    uint8_t fcr;
    std::size_t bytes;
    uint8_t iir_at_once;  // before any timeout could pass
};

std::string RowName(const TriggerRow& row) {
    char fcr[8];
    std::snprintf(fcr, sizeof fcr, "%02X", row.fcr);
    return std::string("Fcr") + fcr + "With" + std::to_string(row.bytes) + "Bytes";
}

class ReceiveInterrupt : public testing::TestWithParam<TriggerRow> {};

TEST_P(ReceiveInterrupt, IsRaisedAtTheTriggerLevelOrAfterTheCharacterTimeout) {
    const TriggerRow row = GetParam();
    test_support::BootMachine();
    pc::test::Run([&] {
        Program(row.fcr);
        pc::test::CallerSends(1, std::string(row.bytes, 'x'));
        pc::PortIn(kLsr);  // a touch: the bytes reach the receiver
        EXPECT_EQ(pc::PortIn(kIir), row.iir_at_once);
        EXPECT_EQ(pc::PortIn(kLsr) & 0x01, 0x01);
        RunFor(10);
        bool below_trigger = (row.iir_at_once & 0x0F) == 0x01;
        uint8_t later = below_trigger ? 0xCC : row.iir_at_once;  // the timeout for a short burst
        EXPECT_EQ(pc::PortIn(kIir), later);
        std::string got;
        while (pc::PortIn(kLsr) & 0x01) got.push_back(static_cast<char>(pc::PortIn(kRbr)));
        // Without the FIFO the next byte is in the receiver as soon as the
        // last was read.
        EXPECT_EQ(got, std::string(row.bytes, 'x'));
        EXPECT_EQ(pc::PortIn(kIir) & 0x0F, 0x01);
    });
}

INSTANTIATE_TEST_SUITE_P(Uart, ReceiveInterrupt,
                         testing::Values(TriggerRow{0xC1, 5, 0xC1}, TriggerRow{0xC1, 14, 0xC4},
                                         TriggerRow{0x81, 8, 0xC4}, TriggerRow{0x41, 3, 0xC1},
                                         TriggerRow{0x01, 1, 0xC4}, TriggerRow{0x00, 1, 0x04},
                                         TriggerRow{0x00, 3, 0x04}),
                         test_support::ByName);

// Where the host's read says a burst is whole (an unpaced socket, pipe or
// descriptor), the bytes below the trigger level raise the character timeout
// as soon as they are in; the trigger level and a paced line's timing stay.
struct WholeBurstRow {
    const char* line;
    std::size_t bytes;
    uint8_t iir_at_once;
};

std::string RowName(const WholeBurstRow& row) {
    return row.line + std::string("_") + std::to_string(row.bytes) + "Bytes";
}

class WholeBurst : public testing::TestWithParam<WholeBurstRow> {};

TEST_P(WholeBurst, RaisesTheTimeoutAsSoonAsTheBurstIsIn) {
    const WholeBurstRow row = GetParam();
    test_support::BootMachine({.com1 = row.line});
    pc::test::Run([&] {
        Program(0xC1);
        pc::test::CallerSends(1, std::string(row.bytes, 'x'));
        pc::PortIn(kLsr);  // a touch: the bytes reach the receiver
        EXPECT_EQ(pc::PortIn(kIir), row.iir_at_once);
    });
}

INSTANTIATE_TEST_SUITE_P(Uart, WholeBurst,
                         testing::Values(WholeBurstRow{"stdio", 5, 0xCC}, WholeBurstRow{"fd:4", 1, 0xCC},
                                         WholeBurstRow{"stdio", 14, 0xC4}, WholeBurstRow{"stdio,pace", 5, 0xC1}),
                         test_support::ByName);

// In loopback the receiver's bytes come from the transmitter, not from a
// host read, so they keep the character timeout on any line.
TEST(Uart, LoopbackBytesKeepTheCharacterTimeout) {
    test_support::BootMachine({.com1 = "stdio"});
    pc::test::Run([] {
        Program(0xC1);
        pc::PortOut(kMcr, 0x1B);
        pc::PortOut(kThr, 'a');
        pc::IdleUntil(pc::PcMillis());  // a full service with no time passing
        EXPECT_EQ(pc::PortIn(kIir), 0xC1);
        RunFor(10);
        EXPECT_EQ(pc::PortIn(kIir), 0xCC);
    });
}

TEST(Uart, ClearingTheReceiveFifoDiscardsItButSwitchingModesLosesNothing) {
    test_support::BootMachine();
    pc::test::Run([] {
        Program(0xC1);
        pc::test::CallerSends(1, "abc");
        pc::PortIn(kLsr);
        pc::PortOut(kFcr, 0x00);  // FIFO off: the bytes wait on the wire
        std::string got;
        RunFor(5);
        while (pc::PortIn(kLsr) & 0x01) {
            got.push_back(static_cast<char>(pc::PortIn(kRbr)));
            pc::PortIn(kLsr);
        }
        EXPECT_EQ(got, "abc");
        pc::PortOut(kFcr, 0xC1);
        pc::test::CallerSends(1, "def");
        pc::PortIn(kLsr);
        pc::PortOut(kFcr, 0xC3);  // clear
        EXPECT_EQ(pc::PortIn(kLsr) & 0x01, 0);
    });
}

TEST(Uart, LoopbackWiresTheTransmitterAndModemControlBackInside) {
    test_support::BootMachine();
    pc::test::Run([] {
        Program(0xC1);
        pc::PortOut(kMcr, 0x10 | 0x01);  // loopback, DTR
        pc::PortIn(kMsr);
        pc::PortOut(kThr, 'L');
        EXPECT_EQ(pc::PortIn(kLsr) & 0x01, 0x01);
        EXPECT_EQ(pc::PortIn(kRbr), 'L');
        EXPECT_EQ(pc::PortIn(kMsr) & 0xF0, 0x20) << "DTR shows as DSR";
        pc::PortOut(kMcr, 0x10 | 0x02 | 0x04 | 0x08);
        EXPECT_EQ(pc::PortIn(kMsr) & 0xF0, 0xD0) << "RTS as CTS, OUT1 as RI, OUT2 as DCD";
    });
    EXPECT_EQ(pc::test::CallerReceived(1), "");
}

TEST(Uart, ModemStatusChangesAreLatchedUntilRead) {
    test_support::BootMachine();
    pc::test::Run([] {
        Program(0xC1);
        pc::PortIn(kMsr);
        pc::test::SetCarrier(1, false);
        pc::test::SetCts(1, false);
        uint8_t msr = pc::PortIn(kMsr);
        EXPECT_EQ(msr & 0x90, 0x00);
        EXPECT_EQ(msr & 0x09, 0x09) << "delta CTS and delta DCD";
        EXPECT_EQ(pc::PortIn(kMsr) & 0x0F, 0x00);
        pc::PortOut(kIer, 0x08);
        pc::test::SetCarrier(1, true);
        EXPECT_EQ(pc::PortIn(kIir) & 0x0F, 0x00) << "a modem status interrupt";
        pc::PortIn(kMsr);
        EXPECT_EQ(pc::PortIn(kIir) & 0x0F, 0x01);
    });
}

TEST(Uart, ScratchAndLineControlReadBack) {
    test_support::BootMachine();
    pc::test::Run([] {
        pc::PortOut(kScr, 0x5A);
        EXPECT_EQ(pc::PortIn(kScr), 0x5A);
        pc::PortOut(kLcr, 0x1B);
        EXPECT_EQ(pc::PortIn(kLcr), 0x1B);
    });
    EXPECT_EQ(pc::test::LineFormat(1).parity, 'E');
    EXPECT_EQ(pc::test::LineFormat(1).data_bits, 8);
}

// ---------------------------------------------------------------------------
// pace: the transmitter runs at the programmed rate.

struct PaceRow {
    const char* line;
    uint16_t divisor;
    uint8_t lcr;
    std::size_t bytes;
    double expected_ms;
    std::size_t caller_bytes;
};

std::string RowName(const PaceRow& row) { return row.line + std::string("_Divisor") + std::to_string(row.divisor); }

class PacedLine : public testing::TestWithParam<PaceRow> {};

TEST_P(PacedLine, SendsAtTheUartsRateAndHoldsTheTransmitterMeanwhile) {
    const PaceRow row = GetParam();
    test_support::BootMachine({.com1 = row.line});
    pc::test::Run([&] {
        Program(0xC1, row.divisor);
        pc::PortOut(kLcr, row.lcr);
        uint64_t start_ns = pc::test::NowNs();
        // A transmitter that never empties fails the test instead of
        // hanging it: an hour of PC time is far beyond any row.
        // (The virtual clock is read directly: a read of the PC's clock
        // would be a touch of its own and move the time measured.)
        const uint64_t give_up_ns = start_ns + 3'600'000'000'000ull;
        for (std::size_t i = 0; i < row.bytes; ++i) {
            while (!(pc::PortIn(kLsr) & 0x20)) {
                ASSERT_LT(pc::test::NowNs(), give_up_ns) << "the holding register never empties";
                pc::Idle();
            }
            pc::PortOut(kThr, 0xB0);
        }
        // The last characters are still in the transmitter: the caller gets
        // each one when its time on the wire comes, not when it was written.
        EXPECT_LT(pc::test::CallerReceived(1).size(), row.caller_bytes);
        while (!(pc::PortIn(kLsr) & 0x40)) {
            ASSERT_LT(pc::test::NowNs(), give_up_ns) << "the transmitter never empties";
            pc::Idle();
        }
        double ms = static_cast<double>(pc::test::NowNs() - start_ns) / 1e6;
        EXPECT_NEAR(ms, row.expected_ms, row.expected_ms * 0.01);
    });
    EXPECT_EQ(pc::test::CallerReceived(1).size(), row.caller_bytes);
}

INSTANTIATE_TEST_SUITE_P(Uart, PacedLine,
                         testing::Values(PaceRow{"stdio,pace", 48, 0x03, 480, 2000.0, 480},  // 2400 8N1: 240 a second
                                         PaceRow{"stdio,pace", 12, 0x1F, 960, 1200.0, 960},  // 9600 8E2: 12 bits
                                         PaceRow{"stdio,pace,utf8", 48, 0x03, 240, 1000.0,
                                                 720}),  // CP437 bytes are paced
                         test_support::ByName);

TEST(Uart, AnUnpacedLineNeverHoldsTheTransmitter) {
    test_support::BootMachine({.com1 = "stdio"});
    pc::test::Run([] {
        Program(0xC1, 384);
        for (int i = 0; i < 1000; ++i) {
            EXPECT_EQ(pc::PortIn(kLsr) & 0x20, 0x20);
            pc::PortOut(kThr, 'u');
        }
    });
    EXPECT_EQ(pc::test::CallerReceived(1), std::string(1000, 'u'));
}

}  // namespace
