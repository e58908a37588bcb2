// The PC's serial ports: four 16550A UARTs at the usual bases, register by
// register, each with its wire to the caller as a member.
//
// Offsets from the base, with the divisor latch (LCR bit 7) switching 0-1:
//   0  read RBR / write THR; divisor low byte while the latch is open
//   1  IER; divisor high byte while the latch is open
//   2  read IIR / write FCR
//   3  LCR      4  MCR      5  LSR      6  MSR      7  scratch
//
// The interrupt request is computed in one place (UpdateInterrupt): received
// data at the FIFO's trigger level (or any byte without the FIFO), the
// character timeout, transmitter empty and modem status changes, each gated
// by its IER bit, and the whole gated onto the IRQ line by OUT2. COM1/COM3
// share IRQ 4 and COM2/COM4 IRQ 3; the line is up while any UART on it
// drives it.
//
// Bytes from the wire enter the receiver as soon as it has room (on a paced
// line no faster than the programmed rate): the wire holds what the FIFO
// cannot take yet, so the receiver never overruns and there is no line
// status interrupt. On a line that can hold input back (not a serial
// device) the receiver also takes no more than the driver's receive buffer
// has room for (pc::SerialReceiveRoom), as RTS flow control would hold a
// sender back: a caller's burst waits in the host, never overflows the
// buffer. The character timeout hands the door the bytes below the
// trigger level once four character times pass without another; on a line
// whose bursts arrive whole (a socket, a pipe, a descriptor, unpaced), the
// host's read already said that no other is coming, so the timeout is
// raised as soon as the last byte of the burst is in the receiver and a
// caller's key reaches the door at once. Switching the FIFO on or off keeps
// what the receiver held, where a real 16550 would drop it: those bytes
// have simply not arrived yet. Pacing runs on the PC clock, so HALVEX_TIMESCALE speeds it up
// like every other delay. A divisor of 0 (a rate above 115200) paces nothing
// and leaves a device's speed as it was.
//
// The door's send loop reads MCR, MSR and LSR and writes MCR and THR for
// every byte, so the UART keeps the bus's tables (quick_calls.h) answering
// those without its code: after everything it does, it writes there what a
// read of MCR, MSR and LSR would give with nothing else to do, which MCR
// value a write leaves unchanged, and where in the line's batch THR bytes
// may be stored while the batch has room, the line is unpaced and no
// transmitter interrupt is enabled. On a line that is neither paced nor a
// serial device, THR also takes a run of bytes whole (pc::PortOutRun): into
// that stage as far as it has room, else a piece straight into the line's
// batch. Before anything else, it takes in the
// bytes stored there. The modem lines are read from the wire only when they
// may have changed (a look at the host, an open or a close). Everything else
// goes through the full register code in uart.cpp.
//
// The wire is opened at the door's first access to the UART, so a local
// session never touches /dev/ttyS0. A line that cannot be opened is a set-up
// error: one plain console line naming the setting and its value, then the
// program ends with exit code 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com_wiring.h"
#include "platform/line/line.h"
#include "platform/machine.h"

namespace pc {

class Uart final : public PortDevice {
public:
    Uart(int com_number, uint16_t base, int irq);
    ~Uart() override;

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;
    // A run for THR on a line that takes runs (TakesRuns): a piece of it
    // into the line's batch, as WriteThr would have put its bytes there.
    std::size_t OutRun(uint16_t port, const uint8_t* bytes, std::size_t count) override;

    void Service() override;
    uint64_t NextDeadlineNs() override;
    void HandOver() override;
    void Shutdown() override;

    // The line this port is wired to from now on (replacing HALVEX_COMn); an
    // open line is given back and the new one opened at the next access.
    void SetLineOverride(const std::string& line);
    // AskCallerTerminal (com_wiring.h) for this port.
    CallerTerminal AskTerminal();

    // The room the driver's receive buffer has (pc::SerialReceiveRoom).
    void SetReceiveRoom(std::size_t bytes);
    uint16_t Base() const { return base_; }

    int Irq() const { return irq_; }
    bool DrivesIrq() const { return irq_out_; }

private:
    static constexpr std::size_t kFifoBytes = 16;
    // A port access touches the host clock only every so many touches.
    // The machine services devices every few touches already; the host
    // side is looked at every other service.
    static constexpr int kTouchesPerClockCheck = 2;
    static constexpr uint64_t kLookIntervalNs = 1'000'000;
    // Bytes reach the UART in bursts from the host, so on an unpaced line the
    // character timeout that hands a short burst to the door is kept short.
    static constexpr uint64_t kMaxTimeoutNs = 1'000'000;

    static constexpr uint8_t kIerTransmit = 0x02;

    uint8_t ReadRbr();
    void WriteThr(uint8_t value);
    uint8_t ReadIer() const { return ier_; }
    void WriteIer(uint8_t value);
    uint8_t ReadIir();
    void WriteFcr(uint8_t value);
    uint8_t ReadLcr() const { return lcr_; }
    void WriteLcr(uint8_t value);
    uint8_t ReadMcr() const { return mcr_; }
    void WriteMcr(uint8_t value);
    uint8_t ReadLsr() { return LsrAt(line_.Paced() ? Now() : now_ns_); }
    uint8_t LsrAt(uint64_t now) const {
        uint8_t lsr = rx_count_ > 0 ? 0x01 : 0x00;
        bool ready = Loopback() || line_.ReadyForByte(now);
        if (ready) lsr |= 0x20;
        if (ready && (Loopback() || line_.TransmitterEmpty(now))) lsr |= 0x40;
        return lsr;
    }
    uint8_t ReadMsr();

    bool Loopback() const { return (mcr_ & 0x10) != 0; }
    // THR takes runs whole: the line has no character timing to keep, and
    // nothing in the chip watches each byte (the transmitter interrupt,
    // loopback, the divisor latch at offset 0).
    bool TakesRuns() const { return line_.TakesRuns() && !DivisorLatch() && !(ier_ & kIerTransmit) && !Loopback(); }
    bool DivisorLatch() const { return (lcr_ & 0x80) != 0; }
    std::size_t FifoCapacity() const { return fifo_enabled_ ? kFifoBytes : 1; }
    // How many bytes the receiver may hold: the FIFO's size, and on a line
    // that holds input back no more than the driver's buffer has room for.
    std::size_t FillLimit() const {
        return line_.HoldsInputBack() ? std::min(FifoCapacity(), rx_room_) : FifoCapacity();
    }
    uint8_t InterruptId() const;
    void UpdateInterrupt();
    void ApplyFormat();
    void RefreshModemStatus();
    void FillFifo();
    // The bytes in the receiver are the end of what the caller sent, on a
    // line where nothing more of it is coming: they need no timeout. (In
    // loopback they came from the transmitter, which keeps the timeout.)
    bool BurstOver() const { return !Loopback() && line_.BurstsArriveWhole() && line_.InputAtRest(); }
    void NoteTimeout();
    // The receiver holds all the driver's buffer has room for, with more
    // waiting on the wire: those bytes need no timeout either.
    bool RoomTaken() const { return line_.HoldsInputBack() && rx_count_ >= rx_room_ && line_.InputWaiting(); }
    void PushReceived(uint8_t byte);
    void ReturnFifoToLine();
    uint64_t Now();
    void EnsureLine();
    // Every entry point holds one of these: the bytes stored through the
    // bus's tables are taken in first, and the tables are written anew at
    // the end (also when a set-up error unwinds).
    struct BusTablesScope {
        explicit BusTablesScope(Uart& uart) : uart_(uart) { uart_.TakeStagedBytes(); }
        ~BusTablesScope() { uart_.UpdateBusTables(); }
        Uart& uart_;
    };
    void TakeStagedBytes();
    void UpdateBusTables();
    uint8_t ReadRegister(uint16_t port);
    void WriteRegister(uint16_t port, uint8_t value);
    [[noreturn]] void FailSetup(const std::string& origin, const std::string& what);

    const int com_;
    const uint16_t base_;
    const int irq_;

    // Registers.
    uint8_t ier_ = 0;
    uint8_t lcr_ = 0x03;
    uint8_t mcr_ = 0;
    uint8_t scr_ = 0;
    uint8_t dll_ = 0x0C;  // 9600 bps until programmed
    uint8_t dlm_ = 0;
    bool fifo_enabled_ = false;
    std::size_t trigger_ = 1;
    uint8_t rx_fifo_[kFifoBytes] = {};
    // The driver's buffer room left, less the bytes read from RBR since the
    // driver last said; SIZE_MAX until it says.
    std::size_t rx_room_ = SIZE_MAX;
    std::size_t rx_head_ = 0;
    std::size_t rx_count_ = 0;
    uint8_t last_rbr_ = 0;
    uint8_t msr_state_ = 0;  // bits 4-7 as last read from the wire
    uint8_t msr_delta_ = 0;  // bits 0-3, cleared by reading MSR
    bool thre_pending_ = false;
    bool timed_out_ = false;
    bool irq_out_ = false;

    // Timing.
    int touches_ = 0;
    bool look_now_ = true;
    uint64_t now_ns_ = 0;  // host time at the last clock check
    uint64_t next_look_ns_ = 0;
    uint64_t rx_last_ns_ = 0;    // last byte into, or out of, the FIFO
    uint64_t rx_next_ns_ = 0;    // paced line: when the next byte may arrive
    uint64_t character_ns_ = 0;  // host ns per character at the programmed rate
    uint64_t timeout_ns_ = kMaxTimeoutNs;
    line::Format applied_format_;
    bool format_applied_ = false;

    detail::WriteStage thr_stage_;

    // The wire.
    line::Line line_;
    bool open_failed_ = false;
    bool has_override_ = false;
    std::string override_;
};

}  // namespace pc
