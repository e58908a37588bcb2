// The telnet codec alone: negotiation, commands and CR NUL removed from
// what the caller sends, whatever the reads split the bytes into.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/line/telnet.h"
#include "platform/line/telnet_rows.h"
#include "support/by_name.h"

namespace {

using telnet_rows::kTelnetRows;
using telnet_rows::TelnetRow;

// ---------------------------------------------------------------------------
// The codec alone, split at every position and into single bytes.

void Decode(pc::line::TelnetCodec& codec, const std::string& bytes, std::vector<uint8_t>& data,
            std::vector<uint8_t>& reply) {
    // Decode adds to data and reply rather than replacing them; the split tests rely on this to
    // gather one result over several calls.
    codec.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), data, reply);
}

std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class TelnetCodecSplit : public testing::TestWithParam<TelnetRow> {};

TEST_P(TelnetCodecSplit, GivesTheSameResultWhereverTheReadsSplitTheBytes) {
    const TelnetRow& row = GetParam();
    // The cut runs from 0 to the full size, so the end cases also feed an empty read. For the four
    // bytes a, FF, FF, b, cut 2 parts the doubled FF, and the codec has to remember the first one
    // until the next call.
    for (std::size_t cut = 0; cut <= row.caller_sends.size(); ++cut) {
        pc::line::TelnetCodec codec;
        std::vector<uint8_t> offer, data, reply;
        // The offer comes before any input because the replies depend on it: a row that merely
        // agrees to the offer expects no answer. Its bytes go to a vector of their own, to keep
        // them out of reply.
        codec.Offer(offer);
        Decode(codec, row.caller_sends.substr(0, cut), data, reply);
        Decode(codec, row.caller_sends.substr(cut), data, reply);
        EXPECT_EQ(Str(data), row.door_reads) << "split at " << cut;
        EXPECT_EQ(Str(reply), row.door_answers) << "split at " << cut;
    }
    pc::line::TelnetCodec codec;
    std::vector<uint8_t> offer, data, reply;
    codec.Offer(offer);
    for (char c : row.caller_sends) Decode(codec, std::string(1, c), data, reply);
    EXPECT_EQ(Str(data), row.door_reads) << "byte by byte";
    EXPECT_EQ(Str(reply), row.door_answers) << "byte by byte";
}

INSTANTIATE_TEST_SUITE_P(Telnet, TelnetCodecSplit, testing::ValuesIn(kTelnetRows), test_support::ByName);

TEST(TelnetCodec, TwoDoorsNegotiatingWithEachOtherFallSilent) {
    pc::line::TelnetCodec a, b;
    std::vector<uint8_t> to_b, to_a;
    a.Offer(to_b);
    b.Offer(to_a);
    // Both sides decode what the other sent in the round before, and the new answers are swapped
    // in only afterwards. Ten rounds bound the loop if the two keep answering each other.
    for (int round = 0; round < 10 && (!to_a.empty() || !to_b.empty()); ++round) {
        std::vector<uint8_t> data, next_to_a, next_to_b;
        b.Decode(to_b.data(), to_b.size(), data, next_to_a);
        a.Decode(to_a.data(), to_a.size(), data, next_to_b);
        EXPECT_TRUE(data.empty());
        to_a = next_to_a;
        to_b = next_to_b;
    }
    EXPECT_TRUE(to_a.empty() && to_b.empty()) << "negotiation loops";
}

}  // namespace
