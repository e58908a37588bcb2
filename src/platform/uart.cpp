#include "platform/uart.h"

#include <algorithm>
#include <array>
#include <memory>

#include "platform/com_wiring.h"

namespace pc {
namespace {

struct PortWiring {
    uint16_t base;
    int irq;
};
// COM1 and COM3 share IRQ 4, COM2 and COM4 share IRQ 3, which is why UpdateInterrupt looks at all
// the ports before it sets a level.
constexpr std::array<PortWiring, 4> kWiring = {{{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};

std::array<std::unique_ptr<Uart>, 4> uarts;

constexpr uint8_t kIerReceive = 0x01, kIerModem = 0x08;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08;
constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;
// Bit 0 set means no interrupt is pending, so modem status, the lowest priority, is 0x00 and must
// not be taken for none.
constexpr uint8_t kIirNone = 0x01, kIirModem = 0x00, kIirTransmit = 0x02, kIirReceive = 0x04, kIirTimeout = 0x0C,
                  kIirFifoOn = 0xC0;

std::string ComVariable(int com) { return "HALVEX_COM" + std::to_string(com); }

}  // namespace

Uart::Uart(int com_number, uint16_t base, int irq) : com_(com_number), base_(base), irq_(irq) {}

Uart::~Uart() {
    if (!detail::Booted()) return;
    detail::UnregisterPorts(this);
    // port_write_stages points into this object, so an entry left behind would outlive what it
    // points to.
    for (uint16_t port = base_; port < base_ + 8; ++port) {
        detail::port_read_values[port] = 0;
        detail::port_idle_writes[port] = 0;
        detail::port_write_stages[port] = nullptr;
    }
}

uint64_t Uart::Now() {
    now_ns_ = detail::CurrentHost().MonotonicNs();
    return now_ns_;
}

// ---------------------------------------------------------------------------
// The wire: opened at the first access.

void Uart::SetLineOverride(const std::string& line) {
    const BusTablesScope update(*this);
    // Marks an override even when its text is empty, so the environment is not consulted in its
    // place.
    has_override_ = true;
    override_ = line;
    open_failed_ = false;
    if (line_.Attached()) line_.Close();
}

void Uart::FailSetup(const std::string& origin, const std::string& what) {
    // Set before Halt so that port accesses while the program ends do not try the open again.
    open_failed_ = true;
    SysopMessage("\a\a\xFE ERROR: " + origin + ": " + what);
    Halt(0);
}

void Uart::EnsureLine() {
    if (line_.Attached() || open_failed_) return;
    std::string text = override_;
    std::string origin = "the line '" + override_ + "' for COM" + std::to_string(com_);
    if (!has_override_) {
        text = detail::CurrentHost().GetEnv(ComVariable(com_));
        origin = ComVariable(com_) + "=" + text;
        if (text.empty()) {
            text = "/dev/ttyS" + std::to_string(com_ - 1);
            origin = ComVariable(com_) + "=" + text + " (the default)";
        }
    }
    line::Spec spec;
    std::string error;
    if (!line::ParseSpec(text, spec, error)) FailSetup(origin, error);
    std::unique_ptr<line::Transport> transport = detail::CurrentHost().OpenLine(spec, com_, error);
    if (!transport) FailSetup(origin, error.empty() ? "cannot open the line" : error);
    line_.Attach(std::move(transport), spec, &detail::MachineForLines());
    wants_service = true;
    format_applied_ = false;
    ApplyFormat();
    uint8_t dtr_rts = mcr_ & (kMcrDtr | kMcrRts);
    if (dtr_rts) line_.SetModemControl(mcr_ & kMcrDtr, mcr_ & kMcrRts);
    RefreshModemStatus();
    msr_delta_ = 0;
    look_now_ = true;
}

// The questions go out at once and the machine sleeps between looks, so the
// wait costs no processor time; the devices are served meanwhile, and a
// signal's end is acted on when the sleep wakes.
CallerTerminal Uart::AskTerminal() {
    {
        const BusTablesScope update(*this);
        if (!line_.Attached() || !line_.Detects()) return {};
        line_.StartProbe(Now());
    }
    // Each wake looks at the host (NextDeadlineNs asks for it before the sleep).
    while (!line_.ProbeOver(Now())) detail::WaitInHost(line_.ProbeDeadlineNs(), detail::WaitKind::kDoor);
    const BusTablesScope update(*this);
    const line::Line::ProbeAnswer answer = line_.FinishProbe(Now());
    // The caller's bytes held back by the probe are the line's input now:
    // the receiver takes them here, as a service does after a look at the
    // host. Left on the line they would wait for the next service, which
    // the door's first screen need not reach (a run of output counts a
    // touch for every 16 bytes), and the door's key wait would sleep through
    // them: the line wakes the machine for input only once the receiver has
    // taken what it holds.
    FillFifo();
    NoteTimeout();
    UpdateInterrupt();
    look_now_ = true;
    return CallerTerminal{true, answer.utf8, answer.vt, answer.type};
}

// ---------------------------------------------------------------------------
// The bus's tables.

void Uart::TakeStagedBytes() {
    if (thr_stage_.put == nullptr || thr_stage_.put == line_.StageNext()) return;
    line_.StagedTo(thr_stage_.put);
    thre_pending_ = true;  // each byte left the holding register empty again
}

// Only while a line is attached, so that the first access opens it. The
// LSR read stays right while bytes are stored: the batch already holds some
// (the transmitter is not empty) and has room (the holding register is).
void Uart::UpdateBusTables() {
    bool attached = line_.Attached();
    auto value = [](bool known, uint8_t v) { return static_cast<uint16_t>(known ? 0x100 | v : 0); };
    uint16_t* reads = detail::port_read_values + base_;
    reads[4] = value(attached, mcr_);
    reads[5] = value(attached && !line_.Paced(), LsrAt(now_ns_));
    reads[6] = value(attached && line_.ModemFresh() && !msr_delta_, msr_state_);
    detail::port_idle_writes[base_ + 4] = value(attached, mcr_);
    bool plain = attached && !DivisorLatch() && !(ier_ & kIerTransmit) && !Loopback();
    thr_stage_.put = line_.StageNext();
    thr_stage_.end = thr_stage_.put + (plain ? line_.InlineRoom() : 0);
    thr_stage_.full_byte = line_.TelnetOutput() ? 0xFF : 0x100;
    thr_stage_.runs = attached && TakesRuns();
    detail::port_write_stages[base_] = &thr_stage_;
}

void Uart::ApplyFormat() {
    line::Format format;
    format.divisor = static_cast<uint32_t>(dll_ | (dlm_ << 8));
    // LCR 0x1A, for example, means 7 data bits, one stop bit and even parity.
    format.data_bits = static_cast<uint8_t>(5 + (lcr_ & 0x03));
    format.two_stop_bits = (lcr_ & 0x04) != 0;
    if (!(lcr_ & 0x08))
        format.parity = line::Parity::kNone;
    else if (lcr_ & 0x20)
        format.parity = (lcr_ & 0x10) ? line::Parity::kSpace : line::Parity::kMark;
    else
        format.parity = (lcr_ & 0x10) ? line::Parity::kEven : line::Parity::kOdd;
    uint64_t pc_ns = format.CharacterNs();
    character_ns_ = pc_ns ? detail::PcToHostNs(pc_ns) : 0;
    // Four character times, as on a 16550: 1 ms characters give 4 ms. With a character time of 0
    // the maximum is used.
    timeout_ns_ = character_ns_ ? 4 * character_ns_ : kMaxTimeoutNs;
    if (!line_.Paced()) timeout_ns_ = std::min(timeout_ns_, kMaxTimeoutNs);
    if (!line_.Attached()) return;
    if (format_applied_ && format.divisor == applied_format_.divisor && format.data_bits == applied_format_.data_bits &&
        format.parity == applied_format_.parity && format.two_stop_bits == applied_format_.two_stop_bits)
        return;
    applied_format_ = format;
    format_applied_ = true;
    line_.SetFormat(format);
    if (!line_.Paced()) timeout_ns_ = std::min(timeout_ns_, kMaxTimeoutNs);
}

// ---------------------------------------------------------------------------
// The bus.

uint8_t Uart::In(uint16_t port) {
    const BusTablesScope update(*this);
    return ReadRegister(port);
}

void Uart::Out(uint16_t port, uint8_t value) {
    const BusTablesScope update(*this);
    WriteRegister(port, value);
}

std::size_t Uart::OutRun(uint16_t port, const uint8_t* bytes, std::size_t count) {
    const BusTablesScope update(*this);
    if (port != base_ || !line_.Attached() || !TakesRuns() || !line_.ReadyForByte(now_ns_)) return 0;
    thre_pending_ = false;
    std::size_t taken = line_.WriteRun(bytes, count, now_ns_);
    if (line_.ReadyForByte(now_ns_)) thre_pending_ = true;
    UpdateInterrupt();
    return taken;
}

uint8_t Uart::ReadRegister(uint16_t port) {
    // Whichever of the eight registers is touched first opens the line, even the scratch register.
    if (!line_.Attached()) EnsureLine();
    switch (port - base_) {
    case 0: return DivisorLatch() ? dll_ : ReadRbr();
    case 1: return DivisorLatch() ? dlm_ : ReadIer();
    case 2: return ReadIir();
    case 3: return ReadLcr();
    case 4: return ReadMcr();
    case 5: return ReadLsr();
    case 6: return ReadMsr();
    default: return scr_;
    }
}

void Uart::WriteRegister(uint16_t port, uint8_t value) {
    if (!line_.Attached()) EnsureLine();
    switch (port - base_) {
    case 0:
        if (DivisorLatch())
            dll_ = value;  // the new rate takes effect when LCR closes the latch
        else
            WriteThr(value);
        break;
    case 1:
        if (DivisorLatch())
            dlm_ = value;
        else
            WriteIer(value);
        break;
    case 2: WriteFcr(value); break;
    case 3: WriteLcr(value); break;
    case 4: WriteMcr(value); break;
    case 7: scr_ = value; break;
    default: break;  // LSR and MSR are read-only
    }
}

// ---------------------------------------------------------------------------
// Registers.

uint8_t Uart::ReadRbr() {
    uint8_t byte = last_rbr_;
    if (rx_count_ > 0) {
        byte = rx_fifo_[rx_head_];
        rx_head_ = (rx_head_ + 1) % kFifoBytes;
        --rx_count_;
        if (rx_room_ != SIZE_MAX && rx_room_ > 0) --rx_room_;
        last_rbr_ = byte;
        // What waits on the wire moves up as soon as the receiver has room,
        // so a handler that reads while data is ready empties the wire too.
        FillFifo();
    }
    rx_last_ns_ = now_ns_;  // a read restarts the character timeout
    timed_out_ = false;
    NoteTimeout();
    UpdateInterrupt();
    return byte;
}

void Uart::WriteThr(uint8_t value) {
    // The write fills the holding register; if the line can already take another byte, the flag is
    // set again below and the next transmit interrupt can follow.
    thre_pending_ = false;
    uint64_t now = line_.Paced() ? Now() : now_ns_;
    if (Loopback()) {
        // The transmitter's output is wired to the receiver inside the chip.
        if (rx_count_ < FifoCapacity()) PushReceived(value);
    } else {
        line_.WriteByte(value, now);
    }
    if (line_.ReadyForByte(now)) thre_pending_ = true;
    UpdateInterrupt();
}

void Uart::WriteIer(uint8_t value) {
    bool transmit_was_on = ier_ & kIerTransmit;
    ier_ = value & 0x0F;
    // Enabling the transmitter interrupt with the holding register empty
    // raises it at once, as the 8250 family does.
    if ((ier_ & kIerTransmit) && !transmit_was_on && line_.ReadyForByte(line_.Paced() ? Now() : now_ns_))
        thre_pending_ = true;
    UpdateInterrupt();
}

// The order of the tests is the priority. With trigger 8, three bytes held and only the receive
// interrupt enabled, it gives no cause until timed_out_ is set, then 0x0C, which ReadIir returns
// as 0xCC.
uint8_t Uart::InterruptId() const {
    bool receive_ready = fifo_enabled_ ? rx_count_ >= trigger_ : rx_count_ > 0;
    // No line status interrupt: the receiver never overruns, because the wire
    // holds what the FIFO cannot take yet.
    if ((ier_ & kIerReceive) && receive_ready) return kIirReceive;
    if ((ier_ & kIerReceive) && fifo_enabled_ && rx_count_ > 0 && timed_out_) return kIirTimeout;
    if ((ier_ & kIerTransmit) && thre_pending_) return kIirTransmit;
    if ((ier_ & kIerModem) && (msr_delta_ & 0x0F)) return kIirModem;
    return kIirNone;
}

uint8_t Uart::ReadIir() {
    uint8_t id = InterruptId();
    // A higher cause leaves the transmit one pending for a later read.
    if (id == kIirTransmit) thre_pending_ = false;  // reading it as the cause clears it
    UpdateInterrupt();
    return static_cast<uint8_t>(id | (fifo_enabled_ ? kIirFifoOn : 0));
}

void Uart::WriteFcr(uint8_t value) {
    bool enable = value & 0x01;
    if (enable != fifo_enabled_) {
        // A real 16550 loses what its receiver holds when the FIFO is switched;
        // here those bytes simply have not arrived yet.
        ReturnFifoToLine();
        fifo_enabled_ = enable;
    }
    if (enable) {
        if (value & 0x02) {  // clear the receive FIFO
            rx_head_ = 0;
            rx_count_ = 0;
        }
        static constexpr std::size_t kTriggers[4] = {1, 4, 8, 14};
        trigger_ = kTriggers[value >> 6];
    } else {
        trigger_ = 1;
    }
    timed_out_ = false;
    FillFifo();
    UpdateInterrupt();
}

void Uart::WriteLcr(uint8_t value) {
    lcr_ = value;
    // The two divisor bytes are written one at a time while the latch is open, so waiting for it
    // to close keeps a half-written rate from the line.
    if (!DivisorLatch()) ApplyFormat();
}

void Uart::WriteMcr(uint8_t value) {
    uint8_t old = mcr_;
    mcr_ = value & 0x1F;
    if (old == mcr_) return;  // the driver raises the same lines again before every byte
    if ((old ^ mcr_) & (kMcrDtr | kMcrRts | 0x10)) {
        // In loopback the line keeps its old DTR and RTS; leaving loopback changes bit 0x10 and so
        // sends it the current ones.
        if (!Loopback()) line_.SetModemControl(mcr_ & kMcrDtr, mcr_ & kMcrRts);
        RefreshModemStatus();
    } else if ((old ^ mcr_) & (kMcrOut1 | kMcrOut2)) {
        if (Loopback()) RefreshModemStatus();
    }
    UpdateInterrupt();
}

uint8_t Uart::ReadMsr() {
    if (!Loopback() && line_.Attached()) line_.LookForEnd();
    RefreshModemStatus();
    uint8_t msr = static_cast<uint8_t>(msr_state_ | msr_delta_);
    if (msr_delta_) {
        msr_delta_ = 0;
        UpdateInterrupt();  // reading the deltas clears the modem status interrupt
    }
    return msr;
}

void Uart::RefreshModemStatus() {
    line_.ModemSeen();
    uint8_t state = 0;
    if (Loopback()) {
        if (mcr_ & kMcrRts) state |= kMsrCts;
        if (mcr_ & kMcrDtr) state |= kMsrDsr;
        if (mcr_ & kMcrOut1) state |= kMsrRi;
        if (mcr_ & kMcrOut2) state |= kMsrDcd;
    } else if (line_.Attached()) {
        line::ModemLines lines = line_.Modem();
        if (lines.cts) state |= kMsrCts;
        if (lines.dsr) state |= kMsrDsr;
        if (lines.ri) state |= kMsrRi;
        if (lines.dcd) state |= kMsrDcd;
    }
    uint8_t changed = static_cast<uint8_t>(state ^ msr_state_);
    if (changed & kMsrCts) msr_delta_ |= 0x01;
    if (changed & kMsrDsr) msr_delta_ |= 0x02;
    if ((msr_state_ & kMsrRi) && !(state & kMsrRi)) msr_delta_ |= 0x04;  // trailing edge of ring
    if (changed & kMsrDcd) msr_delta_ |= 0x08;
    msr_state_ = state;
}

// ---------------------------------------------------------------------------
// The receiver and the interrupt line.

void Uart::PushReceived(uint8_t byte) {
    rx_fifo_[(rx_head_ + rx_count_) % kFifoBytes] = byte;
    ++rx_count_;
    rx_last_ns_ = now_ns_;
    timed_out_ = false;
}

void Uart::ReturnFifoToLine() {
    uint8_t held[kFifoBytes];
    for (std::size_t i = 0; i < rx_count_; ++i) held[i] = rx_fifo_[(rx_head_ + i) % kFifoBytes];
    // Put back at the front, oldest first, the bytes keep their place ahead of those still
    // waiting.
    if (rx_count_ && line_.Attached()) line_.PushFront(held, rx_count_);
    rx_head_ = 0;
    rx_count_ = 0;
}

void Uart::FillFifo() {
    if (Loopback()) return;
    const std::size_t capacity = FillLimit();
    while (rx_count_ < capacity && line_.InputWaiting()) {
        if (line_.Paced()) {
            // A paced line delivers at its own rate too, as a modem would.
            if (now_ns_ < rx_next_ns_) break;
            rx_next_ns_ = std::max(rx_next_ns_ + character_ns_, now_ns_);
        }
        uint8_t byte = 0;
        line_.ReadByte(byte);
        PushReceived(byte);
    }
}

void Uart::NoteTimeout() {
    if (rx_count_ > 0 && (BurstOver() || RoomTaken())) timed_out_ = true;
}

void Uart::UpdateInterrupt() {
    bool out = (mcr_ & kMcrOut2) && !Loopback() && InterruptId() != kIirNone;
    if (out == irq_out_) return;
    irq_out_ = out;
    // The level is shared: it may drop only when no port on this IRQ drives it.
    bool level = false;
    for (const auto& u : uarts)
        if (u && u->Irq() == irq_ && u->DrivesIrq()) level = true;
    detail::SetIrqLine(irq_, level);
}

void Uart::Service() {
    const BusTablesScope update(*this);
    if (!line_.Attached()) {
        wants_service = false;  // set again when a line is attached
        return;
    }
    bool check = ++touches_ >= kTouchesPerClockCheck || look_now_ || line_.Paced() || line_.LookRequested();
    if (!check && !(line_.InputWaiting() && rx_count_ < FillLimit())) return;  // nothing new: the common touch
    if (check) {
        touches_ = 0;
        now_ns_ = detail::RecentHostNs();  // the machine read the clock for this service
        if (look_now_ || line_.LookRequested() || now_ns_ >= next_look_ns_) {
            look_now_ = false;
            next_look_ns_ = now_ns_ + kLookIntervalNs;
            line_.Poll(now_ns_);
            RefreshModemStatus();
        }
    }
    FillFifo();
    NoteTimeout();
    if (check && rx_count_ > 0 && !timed_out_ && now_ns_ - rx_last_ns_ >= timeout_ns_) timed_out_ = true;
    if (check && !thre_pending_ && (ier_ & kIerTransmit) && line_.ReadyForByte(now_ns_)) thre_pending_ = true;
    UpdateInterrupt();
}

uint64_t Uart::NextDeadlineNs() {
    const BusTablesScope update(*this);
    if (!line_.Attached()) return UINT64_MAX;
    look_now_ = true;  // the machine sleeps now: look at the host when it wakes
    uint64_t now = Now();
    uint64_t deadline = line_.NextDeadlineNs(now);
    if ((ier_ & kIerReceive) && fifo_enabled_ && rx_count_ > 0 && rx_count_ < trigger_ && !timed_out_)
        deadline = std::min(deadline, BurstOver() || RoomTaken() ? now : std::max(rx_last_ns_ + timeout_ns_, now + 1));
    if (line_.Paced() && line_.InputWaiting() && rx_count_ < FillLimit())
        deadline = std::min(deadline, std::max(rx_next_ns_, now + 1));
    // The driver made room for bytes that wait on the wire: they move up at
    // once, not at the next clock tick.
    if (!line_.Paced() && line_.InputWaiting() && rx_count_ < FillLimit()) deadline = now;
    return deadline;
}

void Uart::HandOver() {
    if (!line_.Attached()) return;
    const BusTablesScope update(*this);
    line_.HandOver(Now());
}

void Uart::SetReceiveRoom(std::size_t bytes) {
    rx_room_ = bytes;
    if (line_.Attached()) wants_service = true;
}

void Uart::Shutdown() {
    const BusTablesScope update(*this);
    line_.Close();
}

// ---------------------------------------------------------------------------

namespace detail {

void UartsTakeDown() {
    for (auto& u : uarts) u.reset();
}

void UartsBoot() {
    for (std::size_t i = 0; i < uarts.size(); ++i) {
        uarts[i] = std::make_unique<Uart>(static_cast<int>(i + 1), kWiring[i].base, kWiring[i].irq);
        RegisterPorts(kWiring[i].base, 8, uarts[i].get());
    }
}

}  // namespace detail

void SerialReceiveRoom(uint16_t port_base, uint16_t bytes) {
    for (auto& u : uarts)
        if (u && u->Base() == port_base) u->SetReceiveRoom(bytes);
}

void ConnectComToDescriptor(int com_number, int descriptor) {
    // Descriptor 5 becomes the line text fd:5,raw.
    SetComLine(com_number, "fd:" + std::to_string(descriptor) + ",raw");
}

void SetComLine(int com_number, const std::string& line) {
    if (com_number < 1 || com_number > 4 || !uarts[static_cast<std::size_t>(com_number - 1)]) return;
    uarts[static_cast<std::size_t>(com_number - 1)]->SetLineOverride(line);
}

CallerTerminal AskCallerTerminal(int com_number) {
    if (com_number < 1 || com_number > 4 || !uarts[static_cast<std::size_t>(com_number - 1)]) return {};
    return uarts[static_cast<std::size_t>(com_number - 1)]->AskTerminal();
}

bool ComLineConfigured(int com_number) {
    // Only the environment counts here; neither an override nor the default device does.
    if (com_number < 1 || com_number > 4 || !detail::Booted()) return false;
    return !detail::CurrentHost().GetEnv(ComVariable(com_number)).empty();
}

bool HostDescriptorIsSocket(int descriptor) {
    return detail::Booted() && detail::CurrentHost().DescriptorIsSocket(descriptor);
}

}  // namespace pc
