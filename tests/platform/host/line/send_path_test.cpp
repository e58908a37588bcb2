// On a real line the send loop's register accesses are answered by the
// bus's tables and its bytes are stored straight into the line's batch. The
// caller must get exactly what the registers say was sent, in order, across
// everything that takes the full path in between: the divisor latch, the
// loopback mode, the transmitter interrupt, a full stage, a flushed batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "line_fixture.h"
#include "platform/pc.h"
#include "support/by_name.h"

namespace {

using namespace line_test;

constexpr uint16_t kBase = 0x3F8;
constexpr uint16_t kThr = kBase, kIer = kBase + 1, kLcr = kBase + 3, kMcr = kBase + 4, kLsr = kBase + 5;

// Bytes in a pattern that no run of stage or batch sizes repeats.
std::string Pattern(std::size_t count) {
    std::string s;
    uint32_t x = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>(x >> 24));
    }
    return s;
}

TEST(SendPath, RegisterWorkBetweenBytesNeverEntersOrReordersTheStream) {
    SocketPairLine line(",raw");
    ASSERT_TRUE(SerialDriver.PortOpen);
    std::string expected;
    auto send = [&](const std::string& bytes) {
        DoorSends(bytes);
        expected += bytes;
    };

    send("ab");
    ComSetBaud(9600);  // the divisor goes through port 3F8h with the latch open: never data
    send("cd");

    uint8_t mcr = pc::PortIn(kMcr);
    pc::PortOut(kMcr, static_cast<uint8_t>(mcr | 0x10));  // loopback: the byte goes to the receiver
    pc::PortOut(kThr, 'X');
    EXPECT_EQ(pc::PortIn(kLsr) & 0x01, 0x01);
    EXPECT_EQ(pc::PortIn(kThr), 'X');
    pc::PortOut(kMcr, mcr);
    send("ef");

    pc::PortOut(kIer, 0x03);  // the transmitter interrupt on: every byte takes the full path
    send("gh");
    pc::PortOut(kIer, 0x01);

    pc::PortOut(kLcr, 0x03);
    send(Pattern(100000));  // many stages and more than one batch
    send("end");

    EXPECT_EQ(pc::PortIn(kMcr), mcr);
    std::string got = CallerReads(line.sv[1], expected.size());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the stream differs from byte "
                                 << std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
    EXPECT_EQ(pc::PortIn(kLsr) & 0x60, 0x60) << "everything sent has left";
}

// A door busy sending never waits, and most of its register accesses are
// answered by the tables; its reads are still touch points, so the line is
// looked at and a key the caller typed meanwhile is in the receive ring
// when the send is done. The picture goes in one run of the send loop, which
// holds the stage's next byte itself across full stages, flushed batches
// and the full services between: the caller gets it exactly.
TEST(SendPath, ADoorBusySendingStillTakesTheCallersKeys) {
    SocketPairLine line(",raw");
    ASSERT_TRUE(SerialDriver.PortOpen);
    const std::string picture = Pattern(2'000'000);
    std::atomic<std::size_t> drained{0};
    std::string got;
    std::thread caller([&] {
        char buffer[1 << 16];
        while (drained < picture.size()) {
            pollfd p{line.sv[1], POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(kLimitMs)) <= 0) return;
            ssize_t n = read(line.sv[1], buffer, sizeof buffer);
            if (n <= 0) return;
            got.append(buffer, static_cast<std::size_t>(n));
            drained += static_cast<std::size_t>(n);
        }
    });
    ASSERT_EQ(write(line.sv[1], "k", 1), 1);
    ComSendBytes(reinterpret_cast<const uint8_t*>(picture.data()), picture.size());
    EXPECT_TRUE(ComCharReady());
    EXPECT_EQ(ComReadChar(), 'k');
    EXPECT_TRUE(PumpUntil([&] { return drained == picture.size(); }));
    caller.join();
    ASSERT_EQ(got.size(), picture.size());
    EXPECT_TRUE(got == picture) << "the stream differs from byte "
                                << std::mismatch(got.begin(), got.end(), picture.begin()).first - got.begin();
}

// A run handed to the driver whole reaches the caller exactly as the same
// bytes sent one by one, whatever the line's options make of them: telnet's
// doubled 255, utf8's characters, vt's home after a clear screen, music
// left alone. The text crosses the stage, the pieces the line takes at once
// and the batch's flushes, with 255s, clear screens and escapes also split
// across the writes of the runs below.
std::string ArtWithEverything() {
    std::string art;
    const std::string row =
        "\x1b[0;1;33;44m\xDB\xDB\xB1\xB0 Halvex \xFF\xFF y\xFFz \x18\x19\x10\x11"
        "\x1b[2J\x1b[02J\x1b[?2J\x1b[MFA\xFF\x0E\x1b[K\x7F\r\n";
    while (art.size() < 100000) art += row + Pattern(art.size() % 997);
    return art;
}

// What the caller gets on a socket-pair line with `options` while `send`
// runs and the door then gives the line back.
template <typename Send>
std::string CallerGets(const std::string& options, Send send) {
    SocketPairLine line(options);
    std::string got;
    std::thread caller([&] {
        char buffer[1 << 16];
        for (;;) {
            ssize_t n = read(line.sv[1], buffer, sizeof buffer);
            if (n <= 0) return;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    });
    send();
    DoorEnds();
    shutdown(line.sv[0], SHUT_WR);
    caller.join();
    return got;
}

struct OptionsRow {
    const char* options;
    const char* name;
};

class RunAgainstByteLoop : public testing::TestWithParam<OptionsRow> {};

TEST_P(RunAgainstByteLoop, GivesTheCallerTheSameBytes) {
    const std::string art = ArtWithEverything();
    const auto* bytes = reinterpret_cast<const uint8_t*>(art.data());
    const std::string byte_loop = CallerGets(GetParam().options, [&] { DoorSends(art); });
    ASSERT_GT(byte_loop.size(), art.size() / 2);
    const std::string one_run = CallerGets(GetParam().options, [&] { ComSendBytes(bytes, art.size()); });
    const std::string many_runs = CallerGets(GetParam().options, [&] {
        static constexpr std::size_t kSizes[] = {1, 2, 7, 300, 5000, 9000, 17000};
        std::size_t done = 0;
        for (std::size_t i = 0; done < art.size(); ++i) {
            std::size_t n = std::min(kSizes[i % std::size(kSizes)], art.size() - done);
            ComSendBytes(bytes + done, n);
            done += n;
        }
    });
    for (const std::string* got : {&one_run, &many_runs}) {
        SCOPED_TRACE(got == &one_run ? "one run" : "many runs");
        ASSERT_EQ(got->size(), byte_loop.size());
        EXPECT_TRUE(*got == byte_loop) << "the stream differs from byte "
                                       << std::mismatch(got->begin(), got->end(), byte_loop.begin()).first -
                                              got->begin();
    }
}

INSTANTIATE_TEST_SUITE_P(SendPath, RunAgainstByteLoop,
                         testing::Values(OptionsRow{",raw", "Raw"}, OptionsRow{",telnet", "Telnet"},
                                         OptionsRow{",utf8", "Utf8"}, OptionsRow{",vt", "Vt"},
                                         OptionsRow{",telnet,utf8,vt", "TelnetUtf8Vt"},
                                         OptionsRow{",telnet,vt", "TelnetVt"}),
                         test_support::ByName);

TEST(SendPath, TheBusDecodesTenAddressLines) {
    SocketPairLine line(",raw");
    ASSERT_TRUE(SerialDriver.PortOpen);
    EXPECT_EQ(pc::PortIn(kMcr | 0x400), pc::PortIn(kMcr));
    pc::PortOut(kLcr | 0xFC00, 0x1B);
    EXPECT_EQ(pc::PortIn(kLcr), 0x1B);
    pc::PortOut(kLcr, 0x03);
}

}  // namespace
