/*
 * Lets a test act as the caller by editing the port's MemoryWire. Changes that take effect now are
 * followed by Poke, so the UART looks at the line soon; timed ones are queued with a wake, so a
 * sleeping machine stops at their moment. The remaining functions read back what the door did.
 */
#include "platform/test/test_line.h"

#include "platform/test/memory_line.h"
#include "platform/machine.h"
#include "platform/test/test_backend.h"

namespace pc::test {
namespace {

line::MemoryWire& Wire(int com) { return line::MemoryWireFor(com); }

void Poke(line::MemoryWire& wire) {
    // There is no transport until the door opens the port; OpenMemoryTransport then asks for the
    // first look itself.
    if (wire.transport) wire.transport->look_requested = true;
    detail::ServiceAtNextTouch();  // the UART sees it at the door's next touch
}

}  // namespace

void CallerSends(int com, std::string_view bytes) {
    line::MemoryWire& wire = Wire(com);
    wire.incoming.push_back({NowNs(), std::string(bytes)});
    Poke(wire);
}

void CallerSendsAt(int com, uint64_t at_ms, std::string_view bytes) {
    line::MemoryWire& wire = Wire(com);
    // PC milliseconds since boot, on the virtual clock (timescale 1).
    uint64_t at_ns = NowNs() - detail::PcNanos() + at_ms * 1'000'000ull;
    // Goes in after entries with the same time, so pieces sent for one moment arrive in call
    // order.
    auto it = wire.incoming.begin();
    while (it != wire.incoming.end() && it->at_ns <= at_ns) ++it;
    wire.incoming.insert(it, {at_ns, std::string(bytes)});
    ScheduleWake(at_ns);
}

std::string CallerReceived(int com) { return Wire(com).received; }

void SetCallerLineBatched(int com, bool batched) { Wire(com).batched = batched; }

std::string TakeCallerReceived(int com) {
    std::string bytes;
    // The swap leaves the record empty, so the next call returns only newer bytes.
    bytes.swap(Wire(com).received);
    return bytes;
}

void SetCarrier(int com, bool present) {
    Wire(com).carrier = present;
    Poke(Wire(com));
}

void SetCarrierAt(int com, uint64_t at_ms, bool present) {
    line::MemoryWire& wire = Wire(com);
    // Clock minus PC time is the moment of boot: at 1.5 s with 0.5 s of PC time, an at_ms of 750
    // becomes 1.75 s.
    uint64_t at_ns = NowNs() - detail::PcNanos() + at_ms * 1'000'000ull;
    auto it = wire.carrier_changes.begin();
    while (it != wire.carrier_changes.end() && it->at_ns <= at_ns) ++it;
    wire.carrier_changes.insert(it, {at_ns, present});
    ScheduleWake(at_ns);
}

void SetCts(int com, bool on) {
    Wire(com).cts = on;
    Poke(Wire(com));
}

void CallerHangsUp(int com) {
    Wire(com).hung_up = true;
    Poke(Wire(com));
}

void SetCallerRoom(int com, std::size_t bytes) {
    // Replaces the remaining allowance rather than adding to it.
    Wire(com).room = bytes;
    Poke(Wire(com));
}

// False again after a release, while the two counts below keep growing.
bool LineOpened(int com) { return Wire(com).open; }
int LineOpens(int com) { return Wire(com).opens; }
int LineReleases(int com) { return Wire(com).releases; }
bool Dtr(int com) { return Wire(com).dtr; }
bool Rts(int com) { return Wire(com).rts; }

LineFormatSeen LineFormat(int com) {
    const line::Format& f = Wire(com).format;
    LineFormatSeen seen;
    seen.bits_per_second = f.BitsPerSecond();
    seen.data_bits = f.data_bits;
    static constexpr char kParity[] = {'N', 'O', 'E', 'M', 'S'};
    // Indexed by the enum's value, so the letters must stay in the order of line::Parity.
    seen.parity = kParity[static_cast<int>(f.parity)];
    seen.stop_bits = f.two_stop_bits ? 2 : 1;
    return seen;
}

void FailLineOpen(int com, const std::string& message) { Wire(com).fail_open = message; }

}  // namespace pc::test
