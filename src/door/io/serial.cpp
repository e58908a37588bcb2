// The serial port driver, written against the UART's and the 8259's
// registers. The receive interrupt handler is the ring's only writer and
// ComReadChar its only reader (the peeks beside it take nothing); the main
// program masks interrupts only around UART programming that the handler
// must not see half done.
#include "door/io/serial.h"

SerialDriverState SerialDriver;

namespace {

struct PortEntry {
    uint16_t base;
    uint16_t vector;
};
constexpr PortEntry kPortTable[4] = {{0x3F8, 0x0C}, {0x2F8, 0x0B}, {0x3E8, 0x0C}, {0x2E8, 0x0B}};

// UART register offsets.
constexpr uint16_t kRbr = 0, kThr = 0, kDivisorLow = 0, kIer = 1, kDivisorHigh = 1, kIir = 2, kFcr = 2, kLcr = 3,
                   kMcr = 4, kLsr = 5, kMsr = 6;
constexpr uint8_t kMcrDtrRtsOut2 = 0x0B;
constexpr uint8_t kMsrCts = 0x10, kMsrDcd = 0x80;
constexpr uint8_t kLsrDataReady = 0x01, kLsrThrEmpty = 0x20;
constexpr uint8_t kIirReceivedData = 0x04;

// The 8259.
constexpr uint16_t kPicCommand = 0x20, kPicMask = 0x21;
constexpr uint8_t kEndOfInterrupt = 0x20;

constexpr uint8_t kXoff = 0x13, kXon = 0x11;

// Tells the UART how much of the ring is free, so that on a line that can
// hold the caller's bytes back it takes no more than the ring holds: a
// burst of keys waits in the host instead of being dropped here. The ring
// keeps one slot empty, so 1023 is all the room there is.
void TellReceiveRoom() {
    const uint16_t waiting =
        static_cast<uint16_t>((SerialDriver.RxTail - SerialDriver.RxHead + RxRingSize) % RxRingSize);
    pc::SerialReceiveRoom(SerialDriver.PortBase, static_cast<uint16_t>(RxRingSize - 1 - waiting));
}

uint8_t PicMaskBit() { return SerialDriver.PortVector == 0x0B ? 0x08 : 0x10; }
uint8_t Reg(uint16_t offset) { return pc::PortIn(static_cast<uint16_t>(SerialDriver.PortBase + offset)); }
void SetReg(uint16_t offset, uint8_t value) {
    pc::PortOut(static_cast<uint16_t>(SerialDriver.PortBase + offset), value);
}

// One pass of a send wait found the condition still unmet: a tick change
// costs one tick of the byte's budget. False when the budget is spent.
[[gnu::noinline, gnu::cold]] bool SpendWait(uint16_t& last_tick, uint16_t& budget) {
    uint16_t now = pc::BiosTicks();
    if (now != last_tick) {
        last_tick = now;
        if (--budget == 0) return false;
    }
    pc::Idle();
    return true;
}

}  // namespace

void ComOpen(int16_t port) {
    if (SerialDriver.PortOpen || port < 1 || port > 4) return;
    SerialDriver.PortBase = kPortTable[port - 1].base;
    SerialDriver.PortVector = kPortTable[port - 1].vector;
    pc::DisableInterrupts();
    SerialDriver.SavedPortVector = pc::GetIntVec(static_cast<uint8_t>(SerialDriver.PortVector));
    pc::SetIntVec(static_cast<uint8_t>(SerialDriver.PortVector), ComReceiveHandler);
    SerialDriver.RxHead = 0;
    SerialDriver.RxTail = 0;
    TellReceiveRoom();
    SetReg(kMcr, Reg(kMcr) | kMcrDtrRtsOut2);
    SetReg(kIer, 0x01);
    pc::PortOut(kPicMask, static_cast<uint8_t>(pc::PortIn(kPicMask) & ~PicMaskBit()));
    pc::EnableInterrupts();
    ComSetFifo(14);
    SerialDriver.PortOpen = true;
}

void ComClose() {
    if (!SerialDriver.PortOpen) return;
    SerialDriver.PortOpen = false;
    ComSetFifo(0);
    pc::DisableInterrupts();
    pc::PortOut(kPicMask, static_cast<uint8_t>(pc::PortIn(kPicMask) | PicMaskBit()));
    SetReg(kIer, 0x00);
    SetReg(kMcr, Reg(kMcr) & 0xF7);
    pc::SetIntVec(static_cast<uint8_t>(SerialDriver.PortVector), SerialDriver.SavedPortVector);
    pc::EnableInterrupts();
    SetReg(kMcr, Reg(kMcr) & 0xFD);  // DTR stays up: closing the port never hangs up the call
}

void ComSetFifo(int16_t level) {
    uint8_t value = 0x00;
    switch (level) {
    case 1: value = 0x01; break;
    case 4: value = 0x41; break;
    case 8: value = 0x81; break;
    case 14: value = 0xC1; break;
    default: break;
    }
    SetReg(kFcr, value);
}

void ComSetParams(int32_t rate, int16_t data_bits, int16_t parity, int16_t stop_bits) {
    if (!SerialDriver.PortOpen) return;
    ComSetBaud(rate);
    ComSetLineControl(data_bits, parity, stop_bits);
}

void ComSetBaud(int32_t rate) {
    if (rate == 0) return;
    uint16_t divisor = static_cast<uint16_t>(static_cast<int32_t>(115200) / rate);  // the low 16 bits
    pc::DisableInterrupts();
    uint8_t lcr = Reg(kLcr);
    SetReg(kLcr, lcr | 0x80);
    SetReg(kDivisorLow, static_cast<uint8_t>(divisor & 0xFF));
    SetReg(kDivisorHigh, static_cast<uint8_t>(divisor >> 8));
    SetReg(kLcr, lcr);
    pc::EnableInterrupts();
}

void ComSetLineControl(int16_t data_bits, int16_t parity, int16_t stop_bits) {
    if (parity < 0 || parity > 2 || data_bits < 5 || data_bits > 8 || stop_bits < 1 || stop_bits > 2) return;
    uint8_t value = static_cast<uint8_t>(data_bits - 5);
    if (stop_bits != 1) value |= 0x04;
    if (parity == 2) value |= 0x08;
    if (parity == 1) value |= 0x18;
    pc::DisableInterrupts();
    SetReg(kLcr, value);
    pc::EnableInterrupts();
}

namespace {
[[gnu::always_inline]] inline uint8_t Reg(pc::PortRun& run, uint16_t offset) {
    return run.PortIn(static_cast<uint16_t>(SerialDriver.PortBase + offset));
}
[[gnu::always_inline]] inline void SetReg(pc::PortRun& run, uint16_t offset, uint8_t value) {
    run.PortOut(static_cast<uint16_t>(SerialDriver.PortBase + offset), value);
}

// A byte's send waits: the tick count when it began, and the ticks of its
// budget left (0: spent).
struct SendWait {
    uint16_t last_tick = 0;
    uint16_t budget = 0;
};

// The rest of a send wait whose first look found the bit clear: a pass of
// the wait, then another look, until the bit is set or the budget is spent.
// Out of the send loop, and given the wait by value, so the loop keeps
// nothing of it in memory.
[[gnu::noinline, gnu::cold]] SendWait WaitForBit(uint16_t offset, uint8_t bit, SendWait wait) {
    do {
        if (!SpendWait(wait.last_tick, wait.budget)) return wait;
    } while (!(Reg(offset) & bit));
    return wait;
}

// The rest of an XOFF pause whose first look found it on, with carrier.
[[gnu::noinline, gnu::cold]] void WaitForXon() {
    do {
        pc::Idle();
    } while (SerialDriver.XoffReceived && (Reg(kMsr) & kMsrDcd));
}

// The waits before a byte, or before a run on a line that takes runs: the
// carrier's lines raised again, CTS, an XOFF pause, the transmitter ready.
// False when the budget ran out. ComSendBytes's loop has it inline, since on a paced line or a
// serial device a picture is sent a byte at a time, and makes its port
// accesses through one run for the whole loop. Each wait's first look is
// here and the rest out of line, in the same order of accesses.
[[gnu::always_inline]] inline bool ReadyToSend(pc::PortRun& run) {
    SendWait wait{run.BiosTicks(), SendTickBudget};
    SetReg(run, kMcr, Reg(run, kMcr) | kMcrDtrRtsOut2);
    if (SerialDriver.CtsFlowControl && !(Reg(run, kMsr) & kMsrCts)) {
        wait = run.Outside([wait] { return WaitForBit(kMsr, kMsrCts, wait); });
        if (wait.budget == 0) return false;
    }
    // No time limit for XOFF: the pause ends with XON, any other byte, or
    // the loss of carrier.
    if (SerialDriver.XonXoffFlowControl && SerialDriver.XoffReceived && (Reg(run, kMsr) & kMsrDcd))
        run.Outside(WaitForXon);
    if (!(Reg(run, kLsr) & kLsrThrEmpty)) {
        wait = run.Outside([wait] { return WaitForBit(kLsr, kLsrThrEmpty, wait); });
        if (wait.budget == 0) return false;
    }
    return true;
}

[[gnu::always_inline]] inline void WriteThr(pc::PortRun& run, uint8_t b) {
    run.DisableInterrupts();
    SetReg(run, kThr, b);
    run.EnableInterrupts();
}
}  // namespace

void ComSendChar(uint8_t b) {
    if (!SerialDriver.PortOpen) return;  // a remote session on a port outside 1-4: nothing is sent
    pc::PortRun run;
    if (ReadyToSend(run)) WriteThr(run, b);
}

void ComSendString(const String255& s) { ComSendBytes(s.ch, s.len); }

namespace {
// On a line that takes runs (neither paced nor a serial device) the waits
// are made once for each piece the port takes whole, so CTS, an XOFF pause
// and the carrier hold a piece where the byte loop holds a byte; elsewhere
// the port takes no run and every byte has its own waits. A spent budget
// drops one byte either way, and the next byte waits its own. Watching, the
// loop stops before its next piece once a byte from the caller has come
// into the receive ring; it says how many bytes it went through.
template <bool kWatching>
std::size_t SendBytes(const uint8_t* bytes, std::size_t count) {
    if (!SerialDriver.PortOpen) return count;  // a remote session on a port outside 1-4: nothing is sent
    const uint16_t thr = static_cast<uint16_t>(SerialDriver.PortBase + kThr);
    const uint16_t tail = SerialDriver.RxTail;
    pc::PortRun run;
    std::size_t sent = 0;
    while (sent < count) {
        if (kWatching && SerialDriver.RxTail != tail) break;
        if (!ReadyToSend(run)) {  // the budget ran out: this byte is dropped, the next waits again
            ++sent;
            continue;
        }
        std::size_t taken = run.PortOutRun(thr, bytes + sent, count - sent);
        if (taken == 0) {
            WriteThr(run, bytes[sent]);
            taken = 1;
        }
        sent += taken;
    }
    return sent;
}
}  // namespace

void ComSendBytes(const uint8_t* bytes, std::size_t count) { SendBytes<false>(bytes, count); }

std::size_t ComSendBytesUntilReceived(const uint8_t* bytes, std::size_t count) { return SendBytes<true>(bytes, count); }

bool ComCharReady() { return SerialDriver.RxHead != SerialDriver.RxTail; }

uint8_t ComReadChar() {
    if (SerialDriver.RxHead == SerialDriver.RxTail) return 255;
    uint8_t b = SerialDriver.RxRing[SerialDriver.RxHead];
    SerialDriver.RxHead = static_cast<uint16_t>((SerialDriver.RxHead + 1) % RxRingSize);
    TellReceiveRoom();
    return b;
}

uint16_t ComBytesWaiting() {
    return static_cast<uint16_t>((SerialDriver.RxTail - SerialDriver.RxHead + RxRingSize) % RxRingSize);
}

uint8_t ComPeekChar(uint16_t offset) { return SerialDriver.RxRing[(SerialDriver.RxHead + offset) % RxRingSize]; }

// The handler never stores into the slot just behind RxHead (a full ring
// drops the new byte), so the byte read last is still there.
uint8_t ComLastReadChar() { return SerialDriver.RxRing[(SerialDriver.RxHead + RxRingSize - 1) % RxRingSize]; }

bool CarrierDetected() {
    if (!SerialDriver.PortOpen) return true;  // no port to ask: the session is not ended by it
    return (Reg(kMsr) & kMsrDcd) != 0;
}

void ComReceiveHandler() {
    if ((Reg(kIir) & 0x07) == kIirReceivedData) {
        do {
            uint8_t c = Reg(kRbr);
            if (SerialDriver.XonXoffFlowControl && c == kXoff) {
                SerialDriver.XoffReceived = true;
            } else if (SerialDriver.XonXoffFlowControl && c == kXon) {
                SerialDriver.XoffReceived = false;
            } else {
                SerialDriver.XoffReceived = false;
                uint16_t next = static_cast<uint16_t>((SerialDriver.RxTail + 1) % RxRingSize);
                if (next != SerialDriver.RxHead) {  // with 1023 unread the new byte is dropped
                    SerialDriver.RxRing[SerialDriver.RxTail] = c;
                    SerialDriver.RxTail = next;
                }
            }
        } while (Reg(kLsr) & kLsrDataReady);
        TellReceiveRoom();
    }
    pc::PortOut(kPicCommand, kEndOfInterrupt);
}
