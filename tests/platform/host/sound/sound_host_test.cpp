// The host's speaker sinks: the log and the WAV file read back after music
// played on a machine whose clock only moves when the door waits, a WAV file
// left by a door killed mid-tone, and the HALVEX_SOUND choices.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/host/sound_host.h"
#include "platform/machine.h"
#include "support/door_test.h"
#include "support/process.h"
#include "support/quiet_host.h"
#include "support/scratch_dir.h"
#include "viewer/door_state.h"
#include "viewer/music.h"

namespace {

// A host whose clock moves only when the machine waits, so the PC clock is
// exactly the sum of the delays.
class VirtualClockHost : public test_support::QuietHost {
public:
    using QuietHost::QuietHost;
    uint64_t MonotonicNs() override { return now_ns_; }
    void WaitUntil(uint64_t deadline_ns) override {
        now_ns_ = std::max(now_ns_, deadline_ns == UINT64_MAX ? now_ns_ + 1'000'000 : deadline_ns);
        if (now_ns_ >= kill_at_ns) raise(SIGKILL);
    }
    // The door is killed once its clock has passed this.
    static inline uint64_t kill_at_ns = UINT64_MAX;
    uint8_t ShiftState() override { return pc::kShiftNumLock; }
    // The speaker sounds as the host's HALVEX_SOUND says.
    std::unique_ptr<pc::detail::SpeakerSink> MakeSpeakerSink() override { return pc::host::MakeSpeakerSinkFor(*this); }

private:
    uint64_t now_ns_ = 5'000'000'000ull;
};

// The host with HALVEX_SOUND set as given.
std::unique_ptr<pc::Host> SoundHost(const std::string& setting) {
    return std::make_unique<VirtualClockHost>(std::map<std::string, std::string>{{"HALVEX_SOUND", setting}});
}

// A file in this test program's scratch directory, removed when it ends.
std::string TempPath(const std::string& name) {
    static const test_support::ScratchDir dir("halvex-sound");
    return dir.Path(name);
}

using test_support::ReadFile;

uint32_t Le32(const std::string& b, std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

struct Wav {
    bool valid = false;
    std::string why;
    std::vector<int16_t> samples;
};

Wav ReadWav(const std::string& path) {
    Wav w;
    std::string b = ReadFile(path);
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 ||
        b.compare(36, 4, "data") != 0) {
        w.why = "no RIFF/WAVE/fmt/data header";
        return w;
    }
    uint32_t data = Le32(b, 40);
    if (Le32(b, 4) != 36 + data)
        w.why = "RIFF size does not match the data size";
    else if (b.size() != 44 + static_cast<std::size_t>(data))
        w.why = "file length does not match the data size";
    else if (Le32(b, 24) != 44100 || (static_cast<uint8_t>(b[22]) != 1) || static_cast<uint8_t>(b[34]) != 16)
        w.why = "not mono 44100 Hz 16-bit";
    else
        w.valid = true;
    for (std::size_t i = 44; i + 1 < b.size(); i += 2)
        w.samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8));
    return w;
}

// A run of sound in the file: where it starts, how long, at what frequency
// (from its zero crossings).
struct Tone {
    double start_ms;
    double length_ms;
    double hz;
};

std::vector<Tone> Tones(const std::vector<int16_t>& samples) {
    std::vector<Tone> tones;
    std::size_t i = 0;
    while (i < samples.size()) {
        if (samples[i] == 0) {
            ++i;
            continue;
        }
        std::size_t begin = i;
        int crossings = 0;
        while (i < samples.size() && samples[i] != 0) {
            if (i > begin && (samples[i] > 0) != (samples[i - 1] > 0)) ++crossings;
            ++i;
        }
        double length_s = static_cast<double>(i - begin) / 44100.0;
        tones.push_back({static_cast<double>(begin) / 44.1, length_s * 1000.0, crossings / 2.0 / length_s});
    }
    return tones;
}

// C (523 Hz) 438 ms on, a rest to 740 ms, E (659 Hz) legato into G (784 Hz):
// 740-1240 and 1240-1678, then silence to the end at 1740.
constexpr const char* kTune = "CP8MLEMNG";

TEST(SoundLog, MatchesTheVirtualClock) {
    // With the PC clock running 4 times fast the log keeps the door's times.
    for (double timescale : {1.0, 4.0}) {
        std::string path = TempPath("tune.log");
        test_support::BootDoorOn(SoundHost("log:" + path), {.timescale = timescale}, {.music = true});
        PlayMusic(kTune);
        pc::detail::ShutdownDevices();
        EXPECT_EQ(ReadFile(path), "0 523\n438 0\n740 659\n1240 784\n1678 0\n") << "timescale " << timescale;
        EXPECT_TRUE(VirtualClockHost::plain.empty());
        std::remove(path.c_str());
    }
}

TEST(SoundLog, TheDoorsEndSilencesASoundingTone) {
    std::string path = TempPath("end.log");
    test_support::BootDoorOn(SoundHost("log:" + path), {}, {.music = true});
    PlayMusic("MLN10");       // the text's end stops the tone ...
    pc::PortOut(0x61, 0x03);  // ... a program starting it again by hand
    pc::Delay(250);
    pc::detail::ShutdownDevices();
    EXPECT_EQ(ReadFile(path), "0 110\n500 0\n500 110\n750 0\n");
    std::remove(path.c_str());
}

TEST(SoundWav, ReadBackGivesTheTonesAndTheirTimes) {
    std::string path = TempPath("tune.wav");
    test_support::BootDoorOn(SoundHost("wav:" + path), {}, {.music = true});
    PlayMusic(kTune);
    pc::detail::ShutdownDevices();
    Wav w = ReadWav(path);
    ASSERT_TRUE(w.valid) << w.why;
    // The file runs from the door's start to the last change.
    EXPECT_NEAR(static_cast<double>(w.samples.size()) / 44.1, 1678.0, 0.05);
    std::vector<Tone> tones = Tones(w.samples);
    ASSERT_EQ(tones.size(), 2u);  // the legato pair is one run of sound
    EXPECT_NEAR(tones[0].start_ms, 0.0, 0.05);
    EXPECT_NEAR(tones[0].length_ms, 438.0, 0.05);
    EXPECT_NEAR(tones[0].hz, 523.0, 3.0);
    EXPECT_NEAR(tones[1].start_ms, 740.0, 0.05);
    EXPECT_NEAR(tones[1].length_ms, 938.0, 0.05);
    // Each half of the legato run at its own frequency.
    std::vector<int16_t> first(w.samples.begin() + 740 * 441 / 10, w.samples.begin() + 1240 * 441 / 10);
    std::vector<int16_t> second(w.samples.begin() + 1240 * 441 / 10, w.samples.begin() + 1678 * 441 / 10);
    EXPECT_NEAR(Tones(first)[0].hz, 659.0, 3.0);
    EXPECT_NEAR(Tones(second)[0].hz, 784.0, 3.0);
    std::remove(path.c_str());
}

TEST(SoundWav, InaudibleDivisorsWriteSilence) {
    std::string path = TempPath("high.wav");
    test_support::BootDoorOn(SoundHost("wav:" + path), {}, {.music = true});
    DefaultToneProc(30000, 100);
    DefaultToneProc(0, 0);
    pc::detail::ShutdownDevices();
    Wav w = ReadWav(path);
    ASSERT_TRUE(w.valid) << w.why;
    EXPECT_TRUE(Tones(w.samples).empty());
    std::remove(path.c_str());
}

TEST(SoundWav, ADoorKilledMidToneLeavesAValidFile) {
    std::string path = TempPath("killed.wav");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        VirtualClockHost::kill_at_ns = 5'000'000'000ull + 300'000'000ull;
        test_support::BootDoorOn(SoundHost("wav:" + path), {}, {.music = true});
        DefaultToneProc(440, 10000);  // killed 300 ms into this tone
        _exit(1);
    }
    // The child's clock is virtual: it is killed at once, or never (and
    // then killed here, which must not count as the kill looked for).
    int status = 0;
    bool ended = test_support::WaitForStatus(child, 20000, status);
    if (!ended) test_support::KillAndReap(child);
    ASSERT_TRUE(ended) << "the door was not killed by its own clock";
    ASSERT_TRUE(WIFSIGNALED(status));
    Wav w = ReadWav(path);
    ASSERT_TRUE(w.valid) << w.why;
    std::vector<Tone> tones = Tones(w.samples);
    ASSERT_EQ(tones.size(), 1u);
    // Written as it sounds, in steps of 50 ms, even while the door waits.
    EXPECT_GE(tones[0].length_ms, 250.0);
    EXPECT_LE(tones[0].length_ms, 300.5);
    EXPECT_NEAR(tones[0].hz, 440.0, 3.0);
    std::remove(path.c_str());
}

struct SettingCase {
    std::string setting;
    bool sink;
    std::string message_part;  // empty: no message at all
};

TEST(SoundSetting, ChoicesAndTheirMessages) {
    std::string dir = TempPath("no/such/dir/");
    std::vector<SettingCase> cases = {
        {"none", false, ""},
        {"log:" + TempPath("ok.log"), true, ""},
        {"wav:" + TempPath("ok.wav"), true, ""},
        {"log:" + dir + "x.log", false, "cannot create the sound log " + dir + "x.log"},
        {"wav:" + dir + "x.wav", false, "cannot create the sound file " + dir + "x.wav"},
        {"wav:", false, "unknown value \"wav:\""},
        {"beeper", false, "unknown value \"beeper\""},
    };
    for (const SettingCase& c : cases) {
        std::string message;
        auto sink = pc::host::MakeSoundFor(c.setting, message);
        EXPECT_EQ(sink != nullptr, c.sink) << c.setting;
        if (c.message_part.empty()) {
            EXPECT_EQ(message, "") << c.setting;
        } else {
            EXPECT_NE(message.find(c.message_part), std::string::npos) << c.setting << ": " << message;
            EXPECT_EQ(message.rfind("HALVEX_SOUND: ", 0), 0u) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
        }
        if (sink) sink->Shutdown(0);
    }
    std::remove(TempPath("ok.log").c_str());
    std::remove(TempPath("ok.wav").c_str());
}

TEST(SoundSetting, DevicesThatCannotWorkSayOneLineAndAutoSaysNothing) {
    for (const char* setting : {"audio", "pcspkr"}) {
        std::string message;
        auto sink = pc::host::MakeSoundFor(setting, message);
        if (sink) {
            sink->Shutdown(0);
            continue;  // this machine has the device
        }
        EXPECT_EQ(message.rfind(std::string("HALVEX_SOUND: ") + setting, 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    std::string message;
    auto sink = pc::host::MakeSoundFor("auto", message);
    EXPECT_EQ(message, "");
    if (sink) sink->Shutdown(0);
}

// auto finds its device when the speaker first sounds: until then it is a
// sink like any other, and then it is heard exactly when audio or the PC
// speaker works here (else a BEL rings the sysop terminal's bell instead).
TEST(SoundSetting, AutoIsHeardWhenAnyDeviceWorks) {
    bool any_device = false;
    for (const char* setting : {"audio", "pcspkr"}) {
        std::string message;
        auto sink = pc::host::MakeSoundFor(setting, message);
        if (sink) {
            any_device = true;
            sink->Shutdown(0);
        }
    }
    std::string message;
    auto sink = pc::host::MakeSoundFor("auto", message);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->Audible(), any_device);
    sink->Change(0, 1331);
    sink->Change(1'000'000, 0);
    sink->Shutdown(2'000'000);
    EXPECT_EQ(message, "");
}

TEST(SoundSetting, TheMessageReachesThePlainOutputAtBoot) {
    test_support::BootDoorOn(SoundHost("wav:" + TempPath("no/such/dir/") + "x.wav"), {}, {.music = true});
    EXPECT_NE(VirtualClockHost::plain.find("HALVEX_SOUND: cannot create the sound file"), std::string::npos)
        << VirtualClockHost::plain;
    PlayMusic("C");  // and the door plays on, silent
}

}  // namespace
