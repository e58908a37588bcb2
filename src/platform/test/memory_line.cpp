/*
 * Plays the host device behind a serial port with plain memory. A test fills in a MemoryWire; the
 * transport opened on it takes its input, modem lines and failures from there, and writes back
 * what the door sends or sets for the test to inspect. The wires are static, so they outlive the
 * transports and carry state over until ResetMemoryWires.
 */
#include "platform/test/memory_line.h"

#include <algorithm>
#include <array>

#include "platform/machine.h"

namespace pc::line {
namespace {

std::array<MemoryWire, 4> wires;

class MemoryTransport final : public Transport {
public:
    explicit MemoryTransport(MemoryWire& wire) : wire_(wire) {
        wire_.transport = this;
        // Read once here, so changing batched on an open line has no effect until the next open.
        immediate_output = !wire_.batched;
    }
    ~MemoryTransport() override {
        // A newer transport may already be on this wire, and its pointer must survive the end of
        // the older one.
        if (wire_.transport == this) wire_.transport = nullptr;
    }

    Status Receive(uint8_t* buffer, std::size_t capacity, std::size_t& count) override {
        count = 0;
        uint64_t now = detail::CurrentHost().MonotonicNs();
        while (count < capacity && !wire_.incoming.empty() && wire_.incoming.front().at_ns <= now) {
            MemoryWire::Timed& front = wire_.incoming.front();
            // A piece larger than the buffer is split: 10 due bytes read with a capacity of 4 come
            // out as 4, 4 and 2.
            std::size_t n = std::min(capacity - count, front.bytes.size());
            std::copy_n(front.bytes.begin(), n, buffer + count);
            count += n;
            front.bytes.erase(0, n);
            if (front.bytes.empty()) wire_.incoming.pop_front();
        }
        if (count > 0) {
            look_requested = !wire_.incoming.empty() && wire_.incoming.front().at_ns <= now;
            return Status::kGood;
        }
        // Reached only when nothing was delivered, so a hang-up does not swallow bytes that are
        // already due.
        return wire_.hung_up ? Status::kClosed : Status::kEmpty;
    }

    Status Send(const uint8_t* bytes, std::size_t size, std::size_t& count) override {
        count = 0;
        if (wire_.hung_up) return Status::kClosed;
        count = std::min(size, wire_.room);
        // SIZE_MAX means no limit and must not be counted down. With room 10, a send of 16 takes
        // 10 and the next takes 0, still with kGood.
        if (wire_.room != SIZE_MAX) wire_.room -= count;
        wire_.received.append(reinterpret_cast<const char*>(bytes), count);
        return Status::kGood;
    }

    // The hang-up is held once every byte scheduled before it is due.
    bool EndHeld() override {
        if (!wire_.hung_up) return false;
        if (wire_.incoming.empty()) return true;
        return wire_.incoming.back().at_ns <= detail::CurrentHost().MonotonicNs();
    }

    ModemLines Modem() override {
        if (!wire_.carrier_changes.empty()) {
            uint64_t now = detail::CurrentHost().MonotonicNs();
            // Changes are applied when the lines are read; if several have fallen due since, the
            // last one wins.
            while (!wire_.carrier_changes.empty() && wire_.carrier_changes.front().at_ns <= now) {
                wire_.carrier = wire_.carrier_changes.front().present;
                wire_.carrier_changes.pop_front();
            }
        }
        return ModemLines{wire_.cts, wire_.dsr, wire_.ring, wire_.carrier};
    }
    void SetModemControl(bool dtr, bool rts) override {
        wire_.dtr = dtr;
        wire_.rts = rts;
    }
    void SetFormat(const Format& format) override {
        wire_.format = format;
        ++wire_.format_changes;
    }
    bool WaitWritable(int) override { return !wire_.hung_up && wire_.room > 0; }
    void Release() override {
        ++wire_.releases;
        wire_.open = false;
    }
    uint64_t NextEventNs() override {
        uint64_t next = wire_.incoming.empty() ? UINT64_MAX : wire_.incoming.front().at_ns;
        if (!wire_.carrier_changes.empty()) next = std::min(next, wire_.carrier_changes.front().at_ns);
        return next;
    }

private:
    MemoryWire& wire_;
};

}  // namespace

MemoryWire& MemoryWireFor(int com_number) { return wires[static_cast<std::size_t>(std::clamp(com_number, 1, 4) - 1)]; }

void ResetMemoryWires() {
    for (MemoryWire& w : wires) w = MemoryWire{};
}

std::unique_ptr<Transport> OpenMemoryTransport(const Spec& spec, int com_number, std::string& error) {
    MemoryWire& wire = MemoryWireFor(com_number);
    // A refused open leaves the wire untouched and is not counted in opens.
    if (!wire.fail_open.empty()) {
        error = wire.fail_open;
        return nullptr;
    }
    wire.spec = spec;
    wire.open = true;
    ++wire.opens;
    auto transport = std::make_unique<MemoryTransport>(wire);
    transport->look_requested = true;
    return transport;
}

}  // namespace pc::line
