// The PC's clock: time of day, the BIOS tick count and delays, all on the
// host's monotonic clock times HALVEX_TIMESCALE.
#include <algorithm>
#include <cmath>

#include "platform/machine.h"
#include "platform/speaker.h"

namespace pc {

namespace {
struct Clock {
    uint64_t boot_host_ns = 0;
    uint64_t boot_midnight_ns = 0;  // PC time of day at boot, ns since midnight
    double timescale = 1.0;
};
Clock clk;
constexpr uint64_t kNsPerDay = 86'400ull * 1'000'000'000ull;
// The PIT runs at 1193182 Hz and the BIOS counts every 65536th pulse.
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;
}  // namespace

namespace detail {

void ClockBoot(const BootOptions& options) {
    clk = Clock{};
    cpu.ticks = TickCache{};
    clk.timescale = options.timescale >= 1.0 ? options.timescale : 1.0;
    clk.boot_host_ns = CurrentHost().MonotonicNs();
    uint32_t seconds = 0, fraction = 0;
    CurrentHost().WallClockAtBoot(seconds, fraction);
    clk.boot_midnight_ns = static_cast<uint64_t>(seconds) * 1'000'000'000ull + fraction;
}

uint64_t HostToPcNs(uint64_t host_ns) { return static_cast<uint64_t>(static_cast<double>(host_ns) * clk.timescale); }
uint64_t PcToHostNs(uint64_t pc_ns) {
    return static_cast<uint64_t>(std::ceil(static_cast<double>(pc_ns) / clk.timescale));
}
uint64_t PcNanos() { return HostToPcNs(CurrentHost().MonotonicNs() - clk.boot_host_ns); }

}  // namespace detail

namespace {
uint64_t NsSinceMidnight() { return (clk.boot_midnight_ns + detail::PcNanos()) % kNsPerDay; }
}  // namespace

TimeOfDay DosGetTime() {
    detail::Touch();
    uint64_t ns = NsSinceMidnight();
    uint64_t centis = ns / 10'000'000ull;
    TimeOfDay t;
    t.hundredths = static_cast<uint16_t>(centis % 100);
    uint64_t secs = centis / 100;
    t.second = static_cast<uint16_t>(secs % 60);
    t.minute = static_cast<uint16_t>((secs / 60) % 60);
    t.hour = static_cast<uint16_t>(secs / 3600);
    return t;
}

namespace detail {

namespace {
bool TickCacheHolds(uint64_t host_now) {
    return host_now < cpu.ticks.valid_until_host_ns && host_now >= cpu.ticks.computed_at_host_ns;
}
}  // namespace

void SetRecentHostNs(uint64_t host_ns) {
    cpu.recent_host_ns = host_ns;
    cpu.ticks.holds = TickCacheHolds(host_ns);
}

[[gnu::noinline]] uint16_t TicksNow() {
    uint64_t host_now = std::max(RecentHostNs(), clk.boot_host_ns);
    if (TickCacheHolds(host_now)) return cpu.ticks.ticks;
    uint64_t pc_ns = (clk.boot_midnight_ns + HostToPcNs(host_now - clk.boot_host_ns)) % kNsPerDay;
    double ticks = std::floor(static_cast<double>(pc_ns) / 1e9 * kTicksPerSecond);
    double next_tick_pc_s = (ticks + 1.0) / kTicksPerSecond;
    uint64_t pc_wait_ns = static_cast<uint64_t>(std::max(0.0, next_tick_pc_s * 1e9 - static_cast<double>(pc_ns)));
    cpu.ticks.ticks = static_cast<uint16_t>(static_cast<uint64_t>(ticks) & 0xFFFF);
    cpu.ticks.computed_at_host_ns = host_now;
    cpu.ticks.valid_until_host_ns = host_now + PcToHostNs(pc_wait_ns);
    cpu.ticks.holds = TickCacheHolds(cpu.recent_host_ns);
    return cpu.ticks.ticks;
}

[[gnu::noinline]] uint16_t ServiceMachineThenTicks() {
    ServiceMachine();
    return TicksNow();
}

}  // namespace detail

uint64_t PcMillis() { return detail::PcNanos() / 1'000'000ull; }

// Wakes for device deadlines and input on the way, so the door stays
// responsive during the delay.
void Delay(uint32_t milliseconds) {
    Host& host = detail::CurrentHost();
    uint64_t host_end = host.MonotonicNs() + detail::PcToHostNs(static_cast<uint64_t>(milliseconds) * 1'000'000ull);
    detail::HandOverToHost();
    detail::ServiceMachineNow();
    while (host.MonotonicNs() < host_end) detail::WaitInHost(host_end, detail::WaitKind::kDoor);
}

void WaitForBeep() {
    for (;;) {
        const uint64_t end = detail::SpeakerBeepEndPcNs();
        const uint64_t now = detail::PcNanos();
        if (end <= now) return;
        Delay(static_cast<uint32_t>((end - now + 999'999) / 1'000'000));
    }
}

void Idle() {
    // Until the next BIOS tick: a loop that counts ticks sees every one.
    double seconds = static_cast<double>(NsSinceMidnight()) / 1e9;
    double next_tick = (std::floor(seconds * kTicksPerSecond) + 1.0) / kTicksPerSecond;
    uint64_t pc_wait_ns = static_cast<uint64_t>((next_tick - seconds) * 1e9) + 1;
    detail::WaitInHost(detail::CurrentHost().MonotonicNs() + detail::PcToHostNs(pc_wait_ns), detail::WaitKind::kDoor);
}

void IdleUntil(uint64_t until_pc_ms) {
    uint64_t host_deadline = UINT64_MAX;
    // A deadline beyond what the host clock can hold is no deadline.
    constexpr uint64_t kLongestPcMs = UINT64_MAX / 2'000'000'000ull;
    if (until_pc_ms < kLongestPcMs) host_deadline = clk.boot_host_ns + detail::PcToHostNs(until_pc_ms * 1'000'000ull);
    detail::WaitInHost(host_deadline, detail::WaitKind::kDoor);
}

}  // namespace pc
