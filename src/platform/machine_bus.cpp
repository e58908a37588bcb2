// The machine's I/O bus: which device answers each port, the full port
// accesses behind the quick ones, the 8259 interrupt controller and the
// delivery of its requests, and the interrupt vector table.
#include <algorithm>
#include <array>

#include "platform/machine_state.h"

namespace pc {
namespace detail {

uint16_t port_read_values[kBusPorts] = {};
uint16_t port_idle_writes[kBusPorts] = {};
WriteStage* port_write_stages[kBusPorts] = {};

namespace {

// Port dispatch by 8-port block: the block's device and which of its eight
// ports that device owns; a block two devices share is scanned.
struct PortBlock {
    PortDevice* device = nullptr;
    uint8_t owned = 0;
    bool shared = false;
};
std::array<PortBlock, kBusPorts / 8> port_blocks{};

// Lowest-numbered unmasked IRQ whose line is up and that is not blocked by an
// interrupt of equal or higher priority still in service; -1 for none.
int PendingIrq() {
    uint8_t requests = static_cast<uint8_t>(cpu.pic.lines & ~cpu.pic.mask);
    for (int irq = 0; irq < 8; ++irq) {
        uint8_t bit = static_cast<uint8_t>(1u << irq);
        if (cpu.pic.in_service & bit) return -1;
        if (requests & bit) return irq;
    }
    return -1;
}

struct PicDevice : PortDevice {
    PicDevice() { wants_service = false; }
    uint8_t In(uint16_t port) override { return port == 0x21 ? cpu.pic.mask : cpu.pic.in_service; }
    void Out(uint16_t port, uint8_t value) override {
        if (port == 0x21) {
            cpu.pic.mask = value;
            ServiceAtNextTouch();    // an unmasked request is delivered at the next touch
        } else if (value == 0x20) {  // non-specific end of interrupt: highest in service
            for (int irq = 0; irq < 8; ++irq) {
                uint8_t bit = static_cast<uint8_t>(1u << irq);
                if (cpu.pic.in_service & bit) {
                    cpu.pic.in_service &= static_cast<uint8_t>(~bit);
                    break;
                }
            }
        }
    }
};
PicDevice pic_device;

void MapPorts(const PortRange& r) {
    for (uint32_t port = r.first; port < uint32_t{r.first} + r.count; ++port) {
        auto& block = port_blocks[BusPort(static_cast<uint16_t>(port)) / 8];
        if (block.device && block.device != r.device) block.shared = true;
        block.device = r.device;
        block.owned = static_cast<uint8_t>(block.owned | (1u << (port % 8)));
    }
}

// The device that answers a port: the block's own device, else the ranges.
PortDevice* DeviceAt(uint16_t port) {
    const auto& block = port_blocks[port / 8];
    if (!block.shared) return (block.owned & (1u << (port % 8))) ? block.device : nullptr;
    for (const auto& r : machine->ports)
        if (port >= r.first && port < r.first + r.count) return r.device;
    return nullptr;
}

}  // namespace

void BusBoot() {
    port_blocks.fill(PortBlock{});
    std::fill(std::begin(port_read_values), std::end(port_read_values), 0);
    std::fill(std::begin(port_idle_writes), std::end(port_idle_writes), 0);
    std::fill(std::begin(port_write_stages), std::end(port_write_stages), nullptr);
    RegisterPorts(0x20, 2, &pic_device);
}

void RegisterPorts(uint16_t first_port, uint16_t count, PortDevice* device) {
    machine->ports.push_back({first_port, count, device});
    MapPorts(machine->ports.back());
    for (PortDevice* d : machine->devices)
        if (d == device) return;
    machine->devices.push_back(device);
}

void UnregisterPorts(PortDevice* device) {
    std::erase_if(machine->ports, [&](const PortRange& r) { return r.device == device; });
    port_blocks.fill(PortBlock{});
    for (const PortRange& r : machine->ports) MapPorts(r);
    std::erase(machine->devices, device);
}

void SetIrqLine(int irq, bool level) {
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (level) {
        if (!(cpu.pic.lines & bit)) ServiceAtNextTouch();  // delivered at the next touch
        cpu.pic.lines |= bit;
    } else
        cpu.pic.lines &= static_cast<uint8_t>(~bit);
}

void DeliverInterrupts() {
    // The UART keeps its line up while data waits, so after the handler's end
    // of interrupt a still-raised line is delivered again (level semantics),
    // which also keeps a byte that arrived during the handler from being lost.
    for (int guard = 0; guard < 64; ++guard) {
        if (!cpu.interrupts_enabled) return;
        int irq = PendingIrq();
        if (irq < 0) return;
        uint8_t vector = static_cast<uint8_t>(8 + irq);
        InterruptHandler handler = machine->vectors[vector];
        cpu.pic.in_service |= static_cast<uint8_t>(1u << irq);
        if (!handler) {
            cpu.pic.in_service &= static_cast<uint8_t>(~(1u << irq));
            cpu.pic.mask |= static_cast<uint8_t>(1u << irq);  // nobody home: mask it
            continue;
        }
        cpu.interrupts_enabled = false;  // the CPU clears IF on entry
        machine->in_interrupt = true;
        handler();
        machine->in_interrupt = false;
        cpu.interrupts_enabled = true;  // IRET restores it
    }
}

// The full accesses are kept out of line so that the quick ones in the
// door's loops need no saved registers.
[[gnu::noinline]] uint8_t DeviceIn(uint16_t port) {
    port = BusPort(port);
    PortDevice* device = DeviceAt(port);
    return device ? device->In(port) : 0xFF;  // 0xFF: nothing on the bus
}

[[gnu::noinline]] uint8_t ServiceMachineThenIn(uint16_t port) {
    ServiceMachine();
    return DeviceIn(port);
}

[[gnu::noinline]] void DeviceOut(uint16_t port, uint8_t value) {
    port = BusPort(port);
    if (PortDevice* device = DeviceAt(port)) device->Out(port, value);
}

[[gnu::noinline]] std::size_t DeviceOutRun(uint16_t port, const uint8_t* bytes, std::size_t count) {
    port = BusPort(port);
    PortDevice* device = DeviceAt(port);
    return device ? device->OutRun(port, bytes, count) : 0;
}

}  // namespace detail

InterruptHandler GetIntVec(uint8_t vector) { return detail::machine->vectors[vector]; }
void SetIntVec(uint8_t vector, InterruptHandler handler) { detail::machine->vectors[vector] = handler; }

}  // namespace pc
