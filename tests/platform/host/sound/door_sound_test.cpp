// The real door playing a picture's music with Num Lock on: the sound log
// and the WAV file it leaves. The PC clock runs ten times fast; the door's
// waits never end early, so every tone lasts at least its length.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/viewer/door_process.h"
#include "platform/speaker.h"
#include "support/scratch_dir.h"

namespace {

using e2e::Board;
using e2e::Door;

// C D E as eighths (250 ms, 219 sounding), a rest of 240 ms, then F and G
// legato and A normal.
const std::string kMusic = "T120L8CDEP8MLFGMNA";

struct Step {
    uint32_t hz;        // requested; 0 = stop
    uint64_t after_ms;  // at least this long after the previous change
};
const std::vector<Step> kSteps = {{523, 0}, {0, 219},   {587, 31},  {0, 219},   {659, 31},
                                  {0, 219}, {698, 271}, {784, 250}, {880, 250}, {0, 219}};

uint32_t Speaker(uint32_t requested) { return requested ? pc::detail::SpeakerDivisorHz(1193181u / requested) : 0; }

void PlayTheTune(const Board& board, const std::string& sound) {
    board.WriteLines("CATEGORY.DAT", {"TUNES.LST,Tunes,0"});
    board.WriteLines("tunes.lst", {"ART\\TUNE.ANS,A tune,0"});
    board.Write("art/tune.ans", "Before\r\n\x1b[M" + kMusic + "\x0e\r\nafter\r\n");
    board.WriteDoorSys(10, /*ansi=*/true);
    Door door(board, "raw", {{"HALVEX_SOUND", sound}, {"HALVEX_NUMLOCK", "on"}, {"HALVEX_TIMESCALE", "10"}});
    ASSERT_TRUE(door.Started());
    door.TakeThrough("Tunes");
    door.Send("\r");  // the category
    door.TakeThrough("A tune");
    door.Send("\r");  // the picture, with its music
    std::string shown = door.TakeThrough("Selection Menu", 20000);
    ASSERT_NE(shown.find("after"), std::string::npos) << "the picture was not shown";
    door.Send(" ");
    door.TakeThrough("A tune");
    door.Send("\x1b");
    door.TakeThrough("Tunes");
    door.Send("\x1b");
    door.TakeRest();
    EXPECT_EQ(door.Wait(), 0) << door.Stderr();
    EXPECT_EQ(door.Stderr().find("HALVEX_SOUND"), std::string::npos) << door.Stderr();
}

TEST(DoorSound, TheLogHoldsEveryChangeOnThePcClock) {
    Board board;
    std::string log = board.Root() + "/sound.log";
    PlayTheTune(board, "log:" + log);
    std::ifstream in(log);
    std::vector<std::pair<uint64_t, uint32_t>> lines;
    uint64_t ms = 0;
    uint32_t hz = 0;
    while (in >> ms >> hz) lines.emplace_back(ms, hz);
    ASSERT_EQ(lines.size(), kSteps.size());
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        EXPECT_EQ(lines[i].second, Speaker(kSteps[i].hz)) << "change " << i;
        if (i > 0) {
            EXPECT_GE(lines[i].first - lines[i - 1].first, kSteps[i].after_ms) << "change " << i;
        }
    }
}

TEST(DoorSound, TheWavFileHoldsTheTones) {
    Board board;
    std::string wav = board.Root() + "/sound.wav";
    PlayTheTune(board, "wav:" + wav);
    std::string b = test_support::ReadFile(wav);
    ASSERT_GE(b.size(), 44u);
    ASSERT_EQ(b.compare(0, 4, "RIFF"), 0);
    auto byte = [&](std::size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(b[at])); };
    uint32_t data = byte(40) | byte(41) << 8 | byte(42) << 16 | byte(43) << 24;
    ASSERT_EQ(b.size(), 44u + data);
    // Runs of sound: C, D, E, and the F-G-A run (legato joins them).
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    auto ms = [](std::size_t bytes) { return static_cast<double>(bytes) / 2 / 44.1; };
    std::size_t start = 0;
    bool on = false;
    for (std::size_t i = 44; i + 1 < b.size(); i += 2) {
        bool now = (b[i] | b[i + 1]) != 0;
        if (now && !on) start = i;
        if (!now && on) runs.emplace_back(start, i);
        on = now;
    }
    if (on) runs.emplace_back(start, b.size());  // the file ends where the last tone stops
    ASSERT_EQ(runs.size(), 4u) << [&] {
        std::ostringstream o;
        for (auto& r : runs) o << ms(r.first - 44) << "+" << ms(r.second - r.first) << " ";
        return o.str() + " samples " + std::to_string(data / 2);
    }();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_GE(ms(runs[i].second - runs[i].first), 218.9) << "note " << i;
    EXPECT_GE(ms(runs[3].second - runs[3].first), 718.9);
}

}  // namespace
