/*
 * Runs the machine on a host made of scripted data, so that time, keys, environment and child
 * programs are all under the test's control. Boot creates a TestState, points the file's state at
 * it and hands ownership to a TestHost; the machine then calls the host, while the test's
 * functions read and change the same data through state. The clock moves when the machine touches
 * it, when it waits, or when a test advances it. Boot must therefore come before the functions
 * that use state.
 */
#include "platform/test/test_backend.h"

#include <algorithm>
#include <new>
#include <set>
#include <utility>

#include "platform/line/transport.h"
#include "platform/machine.h"
#include "platform/speaker.h"
#include "platform/test/memory_line.h"
#include "platform/test/test_line.h"
#include "platform/test/test_speaker.h"

namespace pc::test {
namespace {

struct TimedKey {
    uint64_t at_ns;
    uint8_t character;
    uint8_t scan;
};

struct TestState {
    Options options;
    uint64_t now_ns = 1'000'000'000ull;
    std::deque<TimedKey> keys;  // ordered by time
    std::vector<uint64_t> wakes;
    std::string plain;
    std::vector<std::string> messages;
    int beeps = 0;
    int sleeps = 0;
    uint64_t boot_ns = 0;  // the host time at boot
    bool taken_over = false;
    std::function<uint16_t(const std::string&, const std::string&)> runner;
    std::function<void()> pause;  // PauseAtHandOver's
};
// Null until the first Boot. It does not own its target, so it is good only while that machine's
// host lives.
TestState* state = nullptr;  // the booted machine's, owned by its host

// The descriptors a test says are sockets; kept across boots, since a test
// sets them before the door starts.
std::set<int>& HostSockets() {
    static std::set<int> sockets;
    return sockets;
}

// Each host keeps the state of its own machine: the last machine's lines,
// given back while the next one boots, move the last machine's clock.
class TestHost : public Host {
public:
    explicit TestHost(std::unique_ptr<TestState> own) : own_(std::move(own)) {}

    uint64_t MonotonicNs() override {
        // Reading the clock moves it, so a loop that polls for a time gets there. With
        // touch_advance_ns at 0 it stands still between waits.
        own_->now_ns += own_->options.touch_advance_ns;
        return own_->now_ns;
    }
    void Touched(uint32_t touches) override { own_->now_ns += touches * own_->options.touch_advance_ns; }
    void WallClockAtBoot(uint32_t& seconds, uint32_t& fraction_ns) override {
        seconds = own_->options.start_seconds_since_midnight;
        fraction_ns = 0;
    }
    // Jumps the clock to the earliest of the deadline, the next key and the next scheduled wake.
    // At 5 s with a deadline of 8 s and a key due at 6 s, it stops at 6 s and the caller has to
    // wait again for the rest.
    void WaitUntil(uint64_t deadline_ns) override {
        ++own_->sleeps;
        uint64_t target = deadline_ns;
        // A key or wake already in the past counts as now, so it ends the wait at once without
        // turning the clock back.
        for (const TimedKey& k : own_->keys) target = std::min(target, std::max(k.at_ns, own_->now_ns));
        for (uint64_t w : own_->wakes) target = std::min(target, std::max(w, own_->now_ns));
        // Wakes that this wait reaches are used up; left in the list, they would end each later
        // wait immediately.
        std::erase_if(own_->wakes, [&](uint64_t w) { return w <= target; });
        // With no deadline, key or wake there is nothing to jump to, so one second passes and the
        // caller gets another look.
        if (target == UINT64_MAX) target = own_->now_ns + 1'000'000'000ull;
        // A deadline already behind the clock must not move it backwards.
        own_->now_ns = std::max(own_->now_ns, target);
    }
    void HandedOver() override {
        if (state->pause) state->pause();
    }
    void PumpKeys() override {
        // Relies on the keys being sorted by time: the first one not yet due ends the loop.
        while (!own_->keys.empty() && own_->keys.front().at_ns <= own_->now_ns) {
            detail::KbdPush(own_->keys.front().character, own_->keys.front().scan);
            own_->keys.pop_front();
        }
    }
    void PlainWrite(const uint8_t* bytes, std::size_t count) override {
        own_->plain.append(reinterpret_cast<const char*>(bytes), count);
    }
    void TakeOver() override { own_->taken_over = true; }
    // HALVEX_NUMLOCK in the test's environment wins over the scripted state,
    // as it does on the host.
    uint8_t ShiftState() override {
        uint8_t shift = own_->options.shift_state;
        std::string numlock = GetEnv("HALVEX_NUMLOCK");
        if (numlock == "on") shift |= kShiftNumLock;
        if (numlock == "off") shift &= static_cast<uint8_t>(~kShiftNumLock);
        return shift;
    }
    void Beep() override { ++own_->beeps; }
    uint16_t RunProgram(const std::string& program, const std::string& tail) override {
        // An empty program name never reaches the runner; it gives 2, as does a test that has set
        // no runner.
        if (program.empty()) return 2;
        return own_->runner ? own_->runner(program, tail) : 2;
    }
    void MessageLine(const std::string& cp437) override { own_->messages.push_back(cp437); }
    std::string GetEnv(const std::string& name) override {
        // Looks only in the test's own map, so variables of the real environment cannot change a
        // test's result. An unset variable reads as empty.
        auto it = own_->options.env.find(name);
        return it == own_->options.env.end() ? std::string() : it->second;
    }
    std::unique_ptr<line::Transport> OpenLine(const line::Spec& spec, int com_number, std::string& error) override {
        return line::OpenMemoryTransport(spec, com_number, error);
    }
    std::unique_ptr<detail::SpeakerSink> MakeSpeakerSink() override {
        return StartSpeakerRecord(GetEnv("HALVEX_SOUND") == "none");
    }
    bool DescriptorIsSocket(int descriptor) override { return HostSockets().count(descriptor) != 0; }

private:
    std::unique_ptr<TestState> own_;
};

}  // namespace

void Boot(const Options& options) {
    auto fresh = std::make_unique<TestState>();
    // Taken before the move below; moving the unique_ptr leaves the object at the same address.
    state = fresh.get();
    state->options = options;
    std::vector<char*> argv;
    // These pointers lead into the state's own copy of the arguments, which outlives the caller's
    // options.
    for (auto& a : state->options.args) argv.push_back(a.data());
    detail::BootOptions boot;
    boot.argc = static_cast<int>(argv.size());
    boot.argv = argv.data();
    boot.video_mode = options.video_mode;
    // The variable overrides options.video_mode, but only with exactly 7 or 3; other text is
    // ignored.
    auto mode = options.env.find("HALVEX_VIDEOMODE");
    if (mode != options.env.end() && (mode->second == "7" || mode->second == "3"))
        boot.video_mode = static_cast<uint8_t>(mode->second == "7" ? 7 : 3);
    boot.screen_rows = options.screen_rows;
    boot.timescale = options.timescale;
    state->boot_ns = state->now_ns;
    detail::Boot(std::make_unique<TestHost>(std::move(fresh)), boot);
    // Wipes anything put on a wire before this point, so a test sets up its caller after Boot.
    line::ResetMemoryWires();
}

int Run(const std::function<void()>& program) {
    try {
        program();
        // A body that returns takes the same way out as one that halts: Halt ends in a Halted
        // exception, caught just below.
        Halt(0);
    } catch (const Halted& h) {
        return h.exit_code;
    } catch (const std::bad_alloc&) {
        return detail::RunExitProcs(detail::kExitOutOfMemory);
    } catch (...) {
        return detail::RunExitProcs(detail::kExitUncaughtException);
    }
}

uint64_t NowNs() { return state->now_ns; }
int Sleeps() { return state->sleeps; }
void AdvanceMs(uint64_t ms) { state->now_ns += ms * 1'000'000ull; }

void PushKey(uint8_t character, uint8_t scan_code) {
    // Time 0 is always due, so this key goes ahead of keys scheduled for later. The stable sort
    // keeps keys with equal times in the order they were pushed.
    state->keys.push_back({0, character, scan_code});
    std::stable_sort(state->keys.begin(), state->keys.end(),
                     [](const TimedKey& a, const TimedKey& b) { return a.at_ns < b.at_ns; });
}

void PushKeyAt(uint64_t at_ms, uint8_t character, uint8_t scan_code) {
    // The clock is at 1,000,000,000 ns at boot, so an at_ms of 250 is stored as 1,250,000,000.
    state->keys.push_back({state->boot_ns + at_ms * 1'000'000ull, character, scan_code});
    std::stable_sort(state->keys.begin(), state->keys.end(),
                     [](const TimedKey& a, const TimedKey& b) { return a.at_ns < b.at_ns; });
}

void PushKeys(const std::string& text) {
    for (char c : text) PushKey(static_cast<uint8_t>(c));
}

void SetShiftState(uint8_t s) { state->options.shift_state = s; }

std::string ScreenRow(int y) {
    std::string row;
    // A row is 80 cells of two bytes, the character first, so row 2 starts at byte 160. Rows count
    // from 1, and y is not checked.
    const uint8_t* cells = detail::ScreenCells() + (y - 1) * 160;
    for (int x = 0; x < 80; ++x) row.push_back(static_cast<char>(cells[x * 2]));
    return row;
}

// The attribute is the second byte of its cell: x 3, y 2 gives (80 + 2) * 2 + 1 = 165.
uint8_t ScreenAttr(int x, int y) { return detail::ScreenCells()[((y - 1) * 80 + (x - 1)) * 2 + 1]; }
std::string PlainOutput() { return state->plain; }
std::vector<std::string> MessageLines() { return state->messages; }
bool TakenOver() { return state->taken_over; }
void SetProgramRunner(std::function<uint16_t(const std::string&, const std::string&)> runner) {
    state->runner = std::move(runner);
}
int Beeps() { return state->beeps; }
void PauseAtHandOver(std::function<void()> pause) { state->pause = std::move(pause); }
// Takes absolute virtual host time in nanoseconds, not milliseconds since boot as PushKeyAt does.
void ScheduleWake(uint64_t at_ns) { state->wakes.push_back(at_ns); }

void SetHostSocket(int descriptor, bool is_socket) {
    if (is_socket)
        HostSockets().insert(descriptor);
    else
        HostSockets().erase(descriptor);
}

}  // namespace pc::test
