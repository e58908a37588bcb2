// The quick halves of the calls the door makes for every byte it sends: port
// reads and writes, the tick count, CLI and STI. The door's send loop reads
// the tick count, reads and writes MCR, reads MSR and LSR, and writes THR
// between CLI and STI for each byte on a paced line or a serial device, and
// for each piece of a run elsewhere, where THR takes the piece whole
// (PortOutRun); as calls into the machine those would cost more than
// drawing the byte on the local screen. Here they compile into the loop
// itself, and reach the machine only when it has work to do.
//
// Included by pc.h; nothing here is for the door to use by name but
// PortRun, which pc.h declares.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace pc::detail {

// The 8259's state.
struct Pic8259 {
    uint8_t mask = 0xB8;  // as a PC BIOS leaves it: timer, keyboard, cascade on
    uint8_t in_service = 0;
    uint8_t lines = 0;  // current IRQ line levels
};

// The tick count as of the machine's last service; recomputed only when the
// host clock has passed the next tick's time, so most reads cost nothing.
// `holds` says whether the recent host time lies inside it, looked at again
// whenever that time is read.
struct TickCache {
    uint64_t valid_until_host_ns = 0;
    uint64_t computed_at_host_ns = UINT64_MAX;
    uint16_t ticks = 0;
    bool holds = false;
};

// What the door's inline calls read and write: the touch point's counter,
// the interrupt flag, the 8259, the host clock of the machine's last service
// and the tick cache. One cache line of its own, so that no two of them lie a
// multiple of 4 KB apart: x86 holds a load whose address matches a recent
// store's in the low 12 bits until that store is done, and the counter is
// stored at every touch.
struct alignas(64) CpuState {
    uint32_t countdown = 1;     // touches left before the machine's next service
    uint32_t period = 1;        // what countdown was last set to
    uint32_t touches_owed = 0;  // touches of periods cut short, not yet told to the host
    bool interrupts_enabled = true;
    Pic8259 pic;
    uint64_t recent_host_ns = 0;
    TickCache ticks;
    // The exit code a signal asked for, -1 for none. A signal (on any
    // thread) cannot safely change the counter that the touch decrements, so
    // the machine's service looks at this: a busy door acts on it within a
    // few thousand touches, a waiting one at once.
    std::atomic<int> pending_halt{-1};
};
extern CpuState cpu;

// The machine's service: acts on a pending end (a signal) at a safe point,
// moves the clock on, looks at the keys and the screen, services the devices
// and delivers a pending interrupt if the interrupt flag is set. It runs at
// the touch whose countdown ran out.
void ServiceMachine();
// A touch that runs the machine's service now, whatever the countdown (after
// a sleep, or when STI lets a waiting request in).
void ServiceMachineNow();

// Every so many touches, or at the next one when an interrupt line rises or
// a device asks, a touch runs the machine's service; otherwise it costs a
// decrement. CountTouch is that decrement alone: true when this touch is the
// one that runs the service.
inline bool CountTouch() { return --cpu.countdown == 0; }
// A touch point.
inline void Touch() {
    if (CountTouch()) ServiceMachine();
}

// The PC's I/O bus decodes ten address lines, as the ISA bus does: port
// 3F8h and 7F8h are the same register, and every port is taken modulo 400h.
constexpr uint16_t kBusPorts = 0x400;
constexpr uint16_t BusPort(uint16_t port) { return port & (kBusPorts - 1); }
// The same as an index into the bus's tables.
constexpr std::size_t BusIndex(uint16_t port) { return std::size_t{port} & (kBusPorts - 1); }

// What a device's registers answer without its code. A UART keeps these
// tables up to date after everything it does, so that the send loop's
// accesses are a load or a store here.
//
// What reading the port gives with nothing else to do, as 100h | value;
// 0 when the device's read must answer.
extern uint16_t port_read_values[kBusPorts];
// A write of this value (as 100h | value) changes nothing; 0 for none.
extern uint16_t port_idle_writes[kBusPorts];
// Bytes written to the port are stored here while put != end (a UART's
// THR into its line's batch). The stage is char8_t, not uint8_t, so that a
// store into it cannot alias the touch counter or the tables.
struct WriteStage {
    char8_t* put = nullptr;
    char8_t* end = nullptr;
    // A byte of this value takes the full write: 255 on a telnet line,
    // which doubles it; 100h (no byte) elsewhere.
    uint16_t full_byte = 0x100;
    // The port takes a run of bytes whole (PortOutRun): its line has no
    // character timing to keep, so a burst as deep as the line's batch has
    // room for goes out as the bytes would one by one.
    bool runs = false;
};
extern WriteStage* port_write_stages[kBusPorts];

// The full port accesses behind the quick ones.
uint8_t ServiceMachineThenIn(uint16_t port);
uint8_t DeviceIn(uint16_t port);
void DeviceOut(uint16_t port, uint8_t value);
// A run handed to the port's device (PortDevice::OutRun): how much it took.
std::size_t DeviceOutRun(uint16_t port, const uint8_t* bytes, std::size_t count);

// A run written whole counts one touch for every 16 bytes (a 16550's
// transmit FIFO full), at least one: a long run still reaches the machine's
// service every few thousand bytes, so the caller's keys, an XOFF and the
// carrier are looked at while a picture goes out.
constexpr std::size_t kRunBytesPerTouch = 16;
constexpr uint32_t RunTouches(std::size_t bytes) {
    return static_cast<uint32_t>(std::min<std::size_t>(bytes / kRunBytesPerTouch + 1, UINT32_MAX));
}
// Of a run for a staged port, the bytes the stage takes as they are: up to
// its room, and on a telnet line up to the first 255.
inline std::size_t StageableBytes(const uint8_t* bytes, std::size_t count, std::size_t room, uint16_t full_byte) {
    std::size_t n = std::min(count, room);
    if (full_byte <= 0xFF && n > 0)
        if (const void* full = std::memchr(bytes, full_byte, n))
            n = static_cast<std::size_t>(static_cast<const uint8_t*>(full) - bytes);
    return n;
}
// Counts touches of a run; true when one of them ran the countdown out.
inline bool CountTouches(uint32_t& countdown, uint32_t touches) {
    if (countdown > touches) {
        countdown -= touches;
        return false;
    }
    countdown = 0;
    return true;
}

uint16_t TicksNow();
uint16_t ServiceMachineThenTicks();

}  // namespace pc::detail

namespace pc {

// PortIn and PortOut keep bodies of their own rather than being a PortRun of
// one access: made that way, the compiler splits the counter's decrement
// into a load and a later store and saves a register around the call, and
// a local session's picture (bench_viewer's BM_PictureLocalSession) took
// about 1 % longer (2.56 ms against 2.59). PortRun's accesses below keep the
// same effect on the machine as these two, line for line.
inline uint8_t PortIn(uint16_t port) {
    const std::size_t index = detail::BusIndex(port);
    if (detail::CountTouch()) return detail::ServiceMachineThenIn(port);
    if (uint16_t value = detail::port_read_values[index]) return static_cast<uint8_t>(value);
    return detail::DeviceIn(port);
}

// A write that the bus's tables take (a byte staged for the line, a value
// the register already holds) changes nothing that could raise an
// interrupt or needs a device's attention, so it is no touch point; the
// full write is one. The reads around it are touch points as ever, so any
// loop still reaches the machine's service, and a stage that fills takes the
// full write.
inline void PortOut(uint16_t port, uint8_t value) {
    const std::size_t index = detail::BusIndex(port);
    if (detail::WriteStage* stage = detail::port_write_stages[index]) {
        if (stage->put != stage->end && value != stage->full_byte) {
            *stage->put++ = static_cast<char8_t>(value);
            return;
        }
    } else if (detail::port_idle_writes[index] == (0x100 | value)) {
        return;
    }
    detail::DeviceOut(port, value);
    detail::Touch();
}

inline uint16_t BiosTicks() {
    if (detail::CountTouch()) return detail::ServiceMachineThenTicks();
    if (detail::cpu.ticks.holds) return detail::cpu.ticks.ticks;
    return detail::TicksNow();
}

inline void DisableInterrupts() { detail::cpu.interrupts_enabled = false; }

// STI is a touch point only when it lets a waiting request in: with none
// waiting there is nothing for it to deliver.
inline void EnableInterrupts() {
    detail::cpu.interrupts_enabled = true;
    if (detail::cpu.pic.lines & ~detail::cpu.pic.mask) detail::ServiceMachineNow();
}

// The same accesses for a loop that makes many of them (the driver sending
// a picture byte by byte), with the touch counter and the THR stage's next
// free byte held in the run's own variables, which the compiler keeps in
// registers. In memory, each touch would wait for the store of the one
// before it. They go back to memory before anything out of line runs (the
// machine's service, a device's code, a wait) and are read again after it,
// so the machine sees exactly what the calls above would have left.
class PortRun {
public:
    [[gnu::always_inline]] PortRun() { Take(); }
    [[gnu::always_inline]] ~PortRun() { Give(); }
    PortRun(const PortRun&) = delete;
    PortRun& operator=(const PortRun&) = delete;

    [[gnu::always_inline]] uint8_t PortIn(uint16_t port) {
        const std::size_t index = detail::BusIndex(port);
        if (--countdown_ == 0) [[unlikely]]
            return Outside([port] { return detail::ServiceMachineThenIn(port); });
        if (uint16_t value = detail::port_read_values[index]) [[likely]]
            return static_cast<uint8_t>(value);
        return Outside([port] { return detail::DeviceIn(port); });
    }

    [[gnu::always_inline]] void PortOut(uint16_t port, uint8_t value) {
        const std::size_t index = detail::BusIndex(port);
        if (detail::WriteStage* stage = detail::port_write_stages[index]) {
            if (stage != stage_) [[unlikely]]
                Hold(stage);
            if (put_ != end_ && value != full_byte_) [[likely]] {
                *put_++ = static_cast<char8_t>(value);
                return;
            }
        } else if (detail::port_idle_writes[index] == (0x100 | value)) [[likely]] {
            return;
        }
        Outside([port, value] {
            detail::DeviceOut(port, value);
            detail::Touch();
        });
    }

    // A run for a port that takes runs: as much as the stage holds room
    // for is stored there, else a piece goes to the device; each piece is
    // touch points in proportion to its bytes. A port that takes no runs (a
    // paced line, a serial device, the transmitter interrupt on, loopback,
    // the divisor latch open) answers 0 and nothing has happened, not even
    // a touch.
    [[gnu::always_inline]] std::size_t PortOutRun(uint16_t port, const uint8_t* bytes, std::size_t count) {
        detail::WriteStage* stage = detail::port_write_stages[detail::BusIndex(port)];
        if (!stage || !stage->runs || count == 0) return 0;
        if (stage != stage_) Hold(stage);
        std::size_t taken = detail::StageableBytes(bytes, count, static_cast<std::size_t>(end_ - put_), full_byte_);
        if (taken > 0) {
            std::memcpy(put_, bytes, taken);
            put_ += taken;
        } else {
            taken = Outside([&] { return detail::DeviceOutRun(port, bytes, count); });
        }
        if (detail::CountTouches(countdown_, detail::RunTouches(taken))) [[unlikely]]
            Outside(detail::ServiceMachine);
        return taken;
    }

    [[gnu::always_inline]] uint16_t BiosTicks() {
        if (--countdown_ == 0) [[unlikely]]
            return Outside(detail::ServiceMachineThenTicks);
        if (detail::cpu.ticks.holds) [[likely]]
            return detail::cpu.ticks.ticks;
        return Outside(detail::TicksNow);
    }

    [[gnu::always_inline]] void DisableInterrupts() { pc::DisableInterrupts(); }
    [[gnu::always_inline]] void EnableInterrupts() {
        detail::cpu.interrupts_enabled = true;
        if (detail::cpu.pic.lines & ~detail::cpu.pic.mask) [[unlikely]]
            Outside(detail::ServiceMachineNow);
    }

    // Runs code that may look at the machine (a wait, a call of the
    // driver's own that uses the calls above) with the run's state in
    // memory. A call that ends the program by unwinding leaves the state
    // to the machine.
    template <typename Call>
    [[gnu::always_inline]] auto Outside(Call call) -> decltype(call()) {
        Give();
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            Take();
        } else {
            auto result = call();
            Take();
            return result;
        }
    }

private:
    [[gnu::always_inline]] void Take() {
        held_ = true;
        countdown_ = detail::cpu.countdown;
        if (stage_) {
            put_ = stage_->put;
            end_ = stage_->end;
            full_byte_ = stage_->full_byte;
        }
    }
    [[gnu::always_inline]] void Give() {
        if (!held_) return;
        held_ = false;
        detail::cpu.countdown = countdown_;
        if (stage_) stage_->put = put_;
    }
    // The first write to a staged port, or to another one than before.
    [[gnu::always_inline]] void Hold(detail::WriteStage* stage) {
        if (stage_) stage_->put = put_;
        stage_ = stage;
        put_ = stage->put;
        end_ = stage->end;
        full_byte_ = stage->full_byte;
    }

    bool held_ = false;
    uint32_t countdown_ = 1;
    detail::WriteStage* stage_ = nullptr;
    char8_t* put_ = nullptr;
    char8_t* end_ = nullptr;
    uint16_t full_byte_ = 0x100;
};

inline std::size_t PortOutRun(uint16_t port, const uint8_t* bytes, std::size_t count) {
    PortRun run;
    return run.PortOutRun(port, bytes, count);
}

}  // namespace pc
