// The cursor position reports that answer the door's questions, taken out
// of what the caller sends wherever the reads split them; every other byte
// kept in order, and what the reports say about the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/line/terminal_probe.h"
#include "support/by_name.h"

namespace {

using pc::line::CursorReports;

struct ReportCase {
    const char* name;
    std::string bytes;
    std::string keys;  // what is left for the door
    std::vector<std::pair<uint32_t, uint32_t>> reports;
    bool utf8;
    bool vt;
};

// The bytes fed in pieces of `piece` bytes (0: whole), then released.
CursorReports Feed(const std::string& bytes, std::size_t piece, std::string& keys) {
    CursorReports reports;
    std::vector<uint8_t> out;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::size_t step = piece == 0 ? std::max<std::size_t>(bytes.size(), 1) : piece;
    for (std::size_t at = 0; at < bytes.size(); at += step)
        reports.Take(data + at, std::min(step, bytes.size() - at), out);
    reports.Release(out);
    keys.assign(out.begin(), out.end());
    return reports;
}

class Reports : public testing::TestWithParam<ReportCase> {};

TEST_P(Reports, AreTakenOutWhereverTheReadsSplitThem) {
    const ReportCase& c = GetParam();
    for (std::size_t piece : {0u, 1u, 2u, 3u, 5u}) {
        std::string keys;
        const CursorReports reports = Feed(c.bytes, piece, keys);
        EXPECT_EQ(testing::PrintToString(keys), testing::PrintToString(c.keys)) << "piece " << piece;
        ASSERT_EQ(reports.Count(), static_cast<int>(c.reports.size())) << "piece " << piece;
        for (int i = 0; i < reports.Count(); ++i) {
            EXPECT_EQ(reports.At(i).row, c.reports[static_cast<std::size_t>(i)].first);
            EXPECT_EQ(reports.At(i).column, c.reports[static_cast<std::size_t>(i)].second);
        }
        EXPECT_EQ(reports.Utf8(), c.utf8);
        EXPECT_EQ(reports.Vt(), c.vt);
    }
}

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Probe, Reports,
    testing::Values(
        ReportCase{"Utf8VtTerminal", "\x1b[1;2R\x1b[5;10R", "", {{1, 2}, {5, 10}}, true, true},
        ReportCase{"AnsiBbsCp437Terminal", "\x1b[1;3R\x1b[1;1R", "", {{1, 3}, {1, 1}}, false, false},
        ReportCase{"Cp437VtTerminal", "\x1b[24;3R\x1b[5;10R", "", {{24, 3}, {5, 10}}, false, true},
        ReportCase{"Utf8AnsiBbsTerminal", "\x1b[1;2R\x1b[1;1R", "", {{1, 2}, {1, 1}}, true, false},
        ReportCase{"NoAnswer", "", "", {}, false, false},
        ReportCase{"OnlyTheFirstAnswer", "\x1b[1;2R", "", {{1, 2}}, true, false},
        ReportCase{"TypingAroundTheAnswers", "a\x1b[1;2Rb\r\x1b[5;10Rc", "ab\rc", {{1, 2}, {5, 10}}, true, true},
        ReportCase{"KeysThatLookLikeAReportsBeginning",
                   "\x1b[A\x1b[1;5A\x1b\x1b[1;2R\x1b[;3R\x1b[5;R\x1b",
                   "\x1b[A\x1b[1;5A\x1b\x1b[;3R\x1b[5;R\x1b",
                   {{1, 2}},
                   true,
                   false},
        ReportCase{"NumbersTooLongAreNoReport", "\x1b[12345;2R\x1b[1;3R", "\x1b[12345;2R", {{1, 3}}, false, false},
        ReportCase{
            "OnlyTwoReportsAreTaken", "\x1b[1;2R\x1b[5;10R\x1b[7;7R", "\x1b[7;7R", {{1, 2}, {5, 10}}, true, true},
        ReportCase{"AColumnOtherThanTwoOrThreeIsNoUtf8", "\x1b[1;1R\x1b[5;10R", "", {{1, 1}, {5, 10}}, false, true}),
    test_support::ByName);

// After the wait a late report is still taken out when it comes whole, but
// nothing is held back any more: a lone Esc is a key at once.
TEST(Reports, AfterTheWaitOnlyWholeReportsAreTakenAndNothingIsHeld) {
    CursorReports reports;
    std::vector<uint8_t> keys;
    reports.Release(keys);
    const std::string esc = "\x1b", late = "\x1b[1;2Rx";
    reports.Take(reinterpret_cast<const uint8_t*>(esc.data()), esc.size(), keys);
    EXPECT_EQ(std::string(keys.begin(), keys.end()), "\x1b");
    keys.clear();
    reports.Take(reinterpret_cast<const uint8_t*>(late.data()), late.size(), keys);
    EXPECT_EQ(std::string(keys.begin(), keys.end()), "x");
    EXPECT_EQ(reports.Count(), 1);
}

}  // namespace
