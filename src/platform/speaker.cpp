// Timer channel 2 of the 8254 and the speaker gate of port 61h.
//
// The speaker sounds while port 61h has both its timer-2 gate (bit 0) and
// its speaker data enable (bit 1) set and channel 2 runs a periodic mode (2
// or 3) with a loaded count. Every write that changes what sounds becomes one
// change for the sink, stamped with the PC clock.
//
// A new control word for channel 2 does not silence the speaker by itself:
// the change is taken when the count that follows has been loaded, so that
// reprogramming a sounding tone (one note running into the next) gives one
// change from the old frequency to the new, not a stop and a start a few
// microseconds apart.
//
// The console's BEL is the BIOS's beep on the same speaker: a short tone at
// the BIOS's beep pitch that sounds over whatever the program drives, after
// which the program's own sound is back. The console must not wait for it
// (drawing never waits), so a beep is a train on the PC clock: each change
// is stamped with the moment it is due and handed on at the first touch
// point or wake-up after it. A BEL while a beep sounds adds one more beep
// behind it, after a short pause, so that the two BELs of a set-up error are
// heard as two; a flood of BELs adds no more than that.
#include "platform/speaker.h"

#include <cmath>
#include <memory>

#include "platform/machine.h"

namespace pc::detail {
namespace {

constexpr uint16_t kCounterPort = 0x42;
constexpr uint16_t kControlPort = 0x43;
constexpr uint16_t kGatePort = 0x61;
constexpr uint8_t kGateBit = 0x01;
constexpr uint8_t kDataBit = 0x02;
constexpr uint8_t kRefreshBit = 0x10;
constexpr uint8_t kOut2Bit = 0x20;
constexpr uint64_t kTickPcNs = 50'000'000;  // how often a ticking sink is woken
constexpr uint64_t kBeepPcNs = 125'000'000;
constexpr uint64_t kBeepPausePcNs = 50'000'000;
constexpr uint64_t kBeepPeriodPcNs = kBeepPcNs + kBeepPausePcNs;
constexpr uint32_t kMostBeepsInATrain = 2;

enum class Access : uint8_t { Latch = 0, Low = 1, High = 2, LowHigh = 3 };

struct Channel2 {
    Access access = Access::LowHigh;
    uint8_t mode = 3;
    bool bcd = false;
    bool loaded = true;  // a count is in force
    uint32_t divisor = kBiosBeepDivisor;
    bool high_byte_next = false;  // LowHigh: the low byte has been written
    uint8_t low_byte = 0;
    bool latched = false;
    uint16_t latch = 0;
    bool read_high_next = false;
};

uint32_t CountToDivisor(uint16_t count, bool bcd) {
    if (!bcd) return count == 0 ? 65536u : count;
    uint32_t value = 0;
    for (int shift = 12; shift >= 0; shift -= 4) value = value * 10 + ((count >> shift) & 0x0F) % 10;
    return value == 0 ? 10000u : value;
}

class SpeakerDevice : public PortDevice {
public:
    // A fresh device for each machine, so nothing of the last one's (a tone,
    // whether it wanted service) is left.
    SpeakerDevice() : sink_(CurrentHost().MakeSpeakerSink()) { ticks_ = sink_ && sink_->WantsTicks(); }

    uint8_t In(uint16_t port) override {
        if (port == kGatePort) {
            refresh_ = !refresh_;  // the refresh toggle that timing loops watch
            uint8_t value = static_cast<uint8_t>(port61_ & 0x0F);
            if (refresh_) value |= kRefreshBit;
            if (Out2()) value |= kOut2Bit;
            return value;
        }
        if (port == kCounterPort) return ReadCounter();
        return 0xFF;  // the control register cannot be read
    }

    void Out(uint16_t port, uint8_t value) override {
        if (port == kGatePort) {
            port61_ = value;
        } else if (port == kControlPort) {
            WriteControl(value);
        } else {
            WriteCounter(value);
        }
        Update();
    }

    void Service() override {
        RunTrain(PcNanos());
        if (ticks_ && emitted_ != 0)
            sink_->Tick(PcNanos());
        else if (train_.beeps == 0)
            wants_service = false;  // set again by the next change of tone
    }

    // A sink that writes as time passes is woken during long waits too, and
    // a beep's next change is due on time.
    uint64_t NextDeadlineNs() override {
        uint64_t deadline = UINT64_MAX;
        if (train_.beeps != 0) {
            uint64_t now = PcNanos();
            uint64_t due = train_.NextChangePcNs();
            deadline = CurrentHost().MonotonicNs() + (due > now ? PcToHostNs(due - now) : 0);
        }
        if (ticks_ && emitted_ != 0) deadline = std::min(deadline, CurrentHost().MonotonicNs() + PcToHostNs(kTickPcNs));
        return deadline;
    }

    // The program ends: a beep train still sounding is let finish (a set-up
    // error's beeps come just before the end), then the sink is silenced.
    void Shutdown() override {
        if (!sink_) return;
        while (train_.beeps != 0) {
            uint64_t now = PcNanos();
            uint64_t due = train_.NextChangePcNs();
            if (due > now) CurrentHost().WaitUntil(CurrentHost().MonotonicNs() + PcToHostNs(due - now));
            // A clock that did not move (input wakes the wait at once) is
            // not waited on again: the rest goes out at its own times.
            RunTrain(PcNanos() > now ? PcNanos() : UINT64_MAX);
        }
        sink_->Shutdown(PcNanos());
        emitted_ = 0;
    }

    // BEL. False when the speaker has no sink (HALVEX_SOUND=none, or auto
    // found no device): nothing would be heard, and the console rings the
    // host's bell instead.
    bool Beep() {
        if (!sink_ || !sink_->Audible()) return false;
        uint64_t now = PcNanos();
        RunTrain(now);
        if (train_.beeps == 0) {
            train_ = BeepTrain{now, 1, 1};
            Emit(now, kBiosBeepDivisor);
        } else if (train_.beeps < kMostBeepsInATrain) {
            ++train_.beeps;
        }
        wants_service = true;
        return true;
    }

    uint64_t BeepEndPcNs() {
        RunTrain(PcNanos());
        if (train_.beeps == 0) return 0;
        return train_.start + (train_.beeps - 1) * kBeepPeriodPcNs + kBeepPcNs;
    }

private:
    void WriteControl(uint8_t value) {
        if ((value >> 6) != 2) return;  // channels 0 and 1, and the read-back command
        auto access = static_cast<Access>((value >> 4) & 3);
        if (access == Access::Latch) {
            if (!ch2_.latched) {
                ch2_.latch = CurrentCount();
                ch2_.latched = true;
                ch2_.read_high_next = false;
            }
            return;
        }
        ch2_.access = access;
        ch2_.mode = static_cast<uint8_t>((value >> 1) & 7);
        if (ch2_.mode >= 6) ch2_.mode = static_cast<uint8_t>(ch2_.mode - 4);  // 6, 7 are 2, 3
        ch2_.bcd = (value & 1) != 0;
        ch2_.high_byte_next = false;
        ch2_.latched = false;
        ch2_.read_high_next = false;
        pending_count_ = true;
    }

    void WriteCounter(uint8_t value) {
        switch (ch2_.access) {
        case Access::Low: Load(value); break;
        case Access::High: Load(static_cast<uint16_t>(value << 8)); break;
        default:
            if (!ch2_.high_byte_next) {
                ch2_.low_byte = value;
                ch2_.high_byte_next = true;
            } else {
                ch2_.high_byte_next = false;
                Load(static_cast<uint16_t>(value << 8 | ch2_.low_byte));
            }
            break;
        }
    }

    void Load(uint16_t count) {
        ch2_.divisor = CountToDivisor(count, ch2_.bcd);
        ch2_.loaded = true;
        pending_count_ = false;
        count_start_ns_ = PcNanos();
    }

    // The counter as it runs: mode 3 counts down by two, twice per period.
    uint16_t CurrentCount() const {
        if (!ch2_.loaded) return 0;
        double clocks = static_cast<double>(PcNanos() - count_start_ns_) * kPitHz / 1e9;
        double period = static_cast<double>(ch2_.divisor);
        double step = ch2_.mode == 3 ? 2.0 : 1.0;
        double into = std::fmod(clocks * step, period);
        return static_cast<uint16_t>(static_cast<uint32_t>(period - into) & 0xFFFF);
    }

    uint8_t ReadCounter() {
        uint16_t count = ch2_.latched ? ch2_.latch : CurrentCount();
        uint8_t byte = 0;
        switch (ch2_.access) {
        case Access::High:
            byte = static_cast<uint8_t>(count >> 8);
            ch2_.latched = false;
            break;
        case Access::Low:
            byte = static_cast<uint8_t>(count & 0xFF);
            ch2_.latched = false;
            break;
        default:
            byte = static_cast<uint8_t>(ch2_.read_high_next ? count >> 8 : count & 0xFF);
            if (ch2_.read_high_next) ch2_.latched = false;
            ch2_.read_high_next = !ch2_.read_high_next;
            break;
        }
        return byte;
    }

    // Channel 2's output line: high while the gate is low (modes 2, 3),
    // else the square wave's level.
    bool Out2() const {
        if (!(port61_ & kGateBit) || !ch2_.loaded || (ch2_.mode != 2 && ch2_.mode != 3)) return true;
        double clocks = static_cast<double>(PcNanos() - count_start_ns_) * kPitHz / 1e9;
        double period = static_cast<double>(ch2_.divisor);
        return std::fmod(clocks, period) < period / 2;
    }

    uint32_t Wanted() const {
        if ((port61_ & (kGateBit | kDataBit)) != (kGateBit | kDataBit)) return 0;
        if (!ch2_.loaded || (ch2_.mode != 2 && ch2_.mode != 3)) return 0;
        return ch2_.divisor;
    }

    void Update() {
        if (pending_count_ && (port61_ & (kGateBit | kDataBit)) == (kGateBit | kDataBit)) return;
        uint64_t now = PcNanos();
        RunTrain(now);
        if (train_.Beeping()) return;  // the program's sound comes back when the beep ends
        Emit(now, Wanted());
    }

    void Emit(uint64_t pc_ns, uint32_t divisor) {
        if (divisor == emitted_) return;
        emitted_ = divisor;
        wants_service = true;
        if (sink_) sink_->Change(pc_ns, divisor);
    }

    // A train of beeps from `start`: beep k sounds for kBeepPcNs from
    // start + k * kBeepPeriodPcNs. `changes` counts the beeps' starts and
    // ends handed on so far.
    struct BeepTrain {
        uint64_t start = 0;
        uint32_t beeps = 0;  // 0: no train
        uint32_t changes = 0;
        uint64_t NextChangePcNs() const { return start + (changes / 2) * kBeepPeriodPcNs + (changes % 2) * kBeepPcNs; }
        bool Beeping() const { return beeps != 0 && changes % 2 == 1; }
    };

    // Hands on the train's changes that are due by now, each at its own
    // time; after the last beep the program's own sound is back.
    void RunTrain(uint64_t now) {
        while (train_.beeps != 0 && train_.NextChangePcNs() <= now) {
            uint64_t at = train_.NextChangePcNs();
            bool starts = train_.changes % 2 == 0;
            ++train_.changes;
            if (train_.changes == 2 * train_.beeps) train_.beeps = 0;
            Emit(at, starts ? kBiosBeepDivisor : Wanted());
        }
    }

    Channel2 ch2_;
    uint8_t port61_ = 0;
    bool refresh_ = false;
    bool pending_count_ = false;
    uint64_t count_start_ns_ = 0;
    uint32_t emitted_ = 0;
    BeepTrain train_;
    bool ticks_ = false;
    std::unique_ptr<SpeakerSink> sink_;
};

std::unique_ptr<SpeakerDevice> speaker;

}  // namespace

uint32_t SpeakerDivisorHz(uint32_t divisor) {
    if (divisor == 0) return 0;
    return static_cast<uint32_t>(std::lround(kPitHz / static_cast<double>(divisor)));
}

bool SpeakerBeep() { return speaker && speaker->Beep(); }

uint64_t SpeakerBeepEndPcNs() { return speaker ? speaker->BeepEndPcNs() : 0; }

void SpeakerBoot() {
    speaker.reset();  // the last machine's sink goes before the next one opens
    speaker = std::make_unique<SpeakerDevice>();
    RegisterPorts(kCounterPort, 2, speaker.get());
    RegisterPorts(kGatePort, 1, speaker.get());
}

}  // namespace pc::detail
