// A caller who sends and never reads: the line's output stays under its cap
// however much the caller's telnet negotiation asks to be answered, the
// host's wait stops waking for input the line will not take, and once the
// caller reads again every answer and every byte typed comes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/line/line.h"

namespace {

using pc::line::Line;
using pc::line::Status;

// The host side of a line whose caller sends one pattern for ever and takes
// nothing until told to read.
struct FloodingCaller : pc::line::Transport {
    std::string pattern;
    std::size_t sent_at = 0;  // where in the pattern the next byte is
    bool reading = false;
    std::string received;
    int input_watch_changes = 0;
    bool input_watched = true;

    Status Receive(uint8_t* buffer, std::size_t capacity, std::size_t& count) override {
        for (count = 0; count < capacity; ++count) {
            buffer[count] = static_cast<uint8_t>(pattern[sent_at]);
            sent_at = (sent_at + 1) % pattern.size();
        }
        return Status::kGood;
    }
    Status Send(const uint8_t* bytes, std::size_t size, std::size_t& count) override {
        count = reading ? size : 0;
        received.append(reinterpret_cast<const char*>(bytes), count);
        return Status::kGood;
    }
    void WatchReadable(bool on) override {
        input_watched = on;
        ++input_watch_changes;
    }
};

// Echo withdrawn and asked for again, with a key between: each pair earns
// the caller a fresh WONT ECHO, WILL ECHO.
const std::string kFlood = "\xFF\xFE\x01\xFF\xFD\x01k";

struct FloodedLine {
    FloodingCaller* caller = nullptr;
    Line line;
    std::string read;  // what the door's UART took

    FloodedLine() {
        auto transport = std::make_unique<FloodingCaller>();
        transport->pattern = kFlood;
        caller = transport.get();
        pc::line::Spec spec;
        std::string error;
        EXPECT_TRUE(pc::line::ParseSpec("tcp:caller:23", spec, error));
        line.Attach(std::move(transport), spec);
    }
    // Looks at the host as the machine does, the UART reading all it gets.
    void Look(int times) {
        for (int i = 0; i < times; ++i) {
            line.Poll(UINT64_MAX);
            uint8_t b = 0;
            while (line.ReadByte(b) == Status::kGood) read.push_back(static_cast<char>(b));
        }
    }
};

TEST(LineOutputCap, HoldsACallerWhoNeverReadsToTheCap) {
    FloodedLine flooded;
    std::size_t most = 0;
    for (int i = 0; i < 200; ++i) {
        flooded.Look(1);
        most = std::max(most, flooded.line.Pending());
    }
    EXPECT_LE(most, Line::kBatchCapBytes + Line::kReadChunkBytes);
    EXPECT_GE(most, Line::kBatchCapBytes);  // the answers did pile up to it
    EXPECT_FALSE(flooded.caller->input_watched) << "the host's wait would wake at once, again and again";
}

TEST(LineOutputCap, OnceTheCallerReadsTheAnswersAndTheTypingComeThrough) {
    FloodedLine flooded;
    flooded.Look(200);
    const std::size_t keys_before = flooded.read.size();
    flooded.caller->reading = true;
    flooded.Look(3);
    EXPECT_TRUE(flooded.caller->input_watched);
    EXPECT_GT(flooded.read.size(), keys_before);
    EXPECT_EQ(flooded.read.find_first_not_of('k'), std::string::npos);
    // The door's offer, then an answer to every request: WILL ECHO for the
    // first DO (the DONT before it withdrew the door's own offer), then
    // WONT and WILL in turn. Nothing is dropped or merged.
    const std::string& got = flooded.caller->received;
    const std::string offer("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12);
    ASSERT_EQ(got.substr(0, offer.size()), offer);
    ASSERT_EQ((got.size() - offer.size()) % 3, 0u);
    std::size_t wills = 0;
    for (std::size_t at = offer.size(), i = 0; at < got.size(); at += 3, ++i) {
        const bool will = i % 2 == 0;
        ASSERT_EQ(got.substr(at, 3), will ? "\xFF\xFB\x01" : "\xFF\xFC\x01") << "answer " << i;
        wills += will;
    }
    EXPECT_LE(std::max(wills, flooded.read.size()) - std::min(wills, flooded.read.size()), 1u);
}

}  // namespace
