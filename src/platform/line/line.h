// The wire behind an emulated UART: the caller's line as a small byte
// interface that answers good, empty or closed, with the line options that
// sit between the UART and the host (telnet, UTF-8, VT, pacing) and the output
// batch that keeps the host's system calls off the per-byte path.
//
// Only src/platform/ includes this header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/output_transform.h"
#include "platform/line/telnet.h"
#include "platform/line/terminal_probe.h"
#include "platform/line/transport.h"
#include "platform/line/utf8_input.h"

namespace pc::line {

// The machine a line belongs to, as the line sees it: its host's clock, its
// PC clock's rate, its end and its door. The UART hands its own machine's to
// the line when it attaches it, so a line never reads the clock or the end
// of a machine it does not belong to. A line attached without one (a test of
// the line alone) runs the PC clock at host speed, never sees an end, tells
// no door of a hang-up, and is given back at Close without waiting.
class MachineSide {
public:
    // The host's monotonic clock.
    virtual uint64_t HostNs() = 0;
    // A length of PC time in host time (HALVEX_TIMESCALE).
    virtual uint64_t PcToHostNs(uint64_t pc_ns) = 0;
    // When the program's end began (host time), UINT64_MAX before: from then
    // on the line gives the exit procedures only a short while.
    virtual uint64_t EndStartedNs() = 0;
    // The caller closed a `hangup` line: the door is to end.
    virtual void HungUp() = 0;

protected:
    ~MachineSide() = default;
};

// The wire as the UART sees it.
class Line {
public:
    Line() = default;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    ~Line();

    void Attach(std::unique_ptr<Transport> transport, const Spec& spec, MachineSide* machine = nullptr);
    bool Attached() const { return transport_ != nullptr; }
    bool Closed() const { return closed_; }

    // A byte from the caller, after the line's options: kGood, kEmpty, or
    // kClosed once the caller is gone and everything received was read.
    Status ReadByte(uint8_t& byte) {
        if (in_head_ < in_.size()) {
            byte = in_[in_head_++];
            return Status::kGood;
        }
        return closed_ ? Status::kClosed : Status::kEmpty;
    }
    bool InputWaiting() const { return in_head_ < in_.size(); }
    // The caller's last burst has been handed on whole: the host's last read
    // returned everything the host had, and none of it waits here. On a line
    // whose bursts arrive whole (below) nothing more of that burst is coming.
    bool InputAtRest() const { return host_drained_ && !InputWaiting(); }
    // A socket, pipe or inherited descriptor without `pace` hands over what
    // the caller sent as it came, so a read that returned all there was ends
    // the burst. A paced line delivers at its rate, and a serial device at
    // the wire's: there the next byte may be a character time away.
    bool BurstsArriveWhole() const { return pace_ns_ == 0 && spec_.kind != Kind::kDevice; }
    // Whether what the caller sends can wait in the host until the door has
    // room for it: a socket's, a pipe's or an inherited descriptor's bytes
    // stay in the host's buffer (and a sender's flow control then holds the
    // rest back), where a serial device's bytes come at the wire's pace
    // whatever the receiver does.
    bool HoldsInputBack() const { return spec_.kind != Kind::kDevice; }
    // Gives bytes back to the front of the input (the UART's receiver was
    // switched between FIFO and single-byte mode before the door read them).
    void PushFront(const uint8_t* bytes, std::size_t count);

    // A byte from the UART's transmitter: kGood when taken, kEmpty when the
    // line cannot take it now (it is then dropped, as a real transmitter
    // overwritten too early would lose it), kClosed when the caller is gone
    // (the byte goes nowhere).
    Status WriteByte(uint8_t byte, uint64_t now_ns);
    // The common case of WriteByte, for the UART's inline path (the bus's
    // THR stage): on an open, unpaced line whose batch already holds bytes,
    // the UART may store up to InlineRoom() bytes from StageNext() on
    // without a call, as long as it tells the line with StagedTo before
    // anything else looks at the line. A 255 on a telnet line (TelnetOutput) and any byte
    // on a UTF-8 line take WriteByte, which then does everything; on a VT
    // line the staged bytes go through the output transform when they join
    // the batch.
    // A run of bytes from the transmitter, on a line that takes runs whole
    // (TakesRuns): as much of it as one piece and the rest of the batch's
    // room allow, with the same result on the wire as each byte through
    // WriteByte (the output transform and telnet's doubled 255 included). Returns how many bytes it took; all of them
    // on a closed line, where they go nowhere.
    std::size_t WriteRun(const uint8_t* bytes, std::size_t count, uint64_t now_ns);
    // Neither paced nor a serial device: there is no character time to
    // keep, so the transmitter may take a run of bytes whole.
    bool TakesRuns() const { return transport_ && pace_ns_ == 0 && spec_.kind != Kind::kDevice; }
    char8_t* StageNext() { return stage_ + staged_; }
    std::size_t InlineRoom() const {
        if (!plain_output_) return 0;
        std::size_t pending = Pending();
        if (pending == 0 || pending + 1 >= kFlushAtBytes) return 0;
        return std::min(kStageBytes - staged_, kFlushAtBytes - 1 - pending);
    }
    void StagedTo(const char8_t* next) { staged_ = static_cast<std::size_t>(next - stage_); }
    bool TelnetOutput() const { return spec_.telnet; }
    // The transmit holding register may be written: the batch has room and,
    // on a paced line, the transmitter's 16-byte FIFO has room.
    bool ReadyForByte(uint64_t now_ns) const {
        if (closed_ || !transport_) return true;
        if (Pending() >= kBatchCapBytes) return false;
        // The shift register holds one character and the holding register one
        // more: the next may be written once the last has started to leave, so a
        // late wake-up costs no line time.
        return pace_ns_ == 0 || tx_end_ns_ <= now_ns + kTransmitFifo * pace_ns_;
    }
    // Everything written has left (the transmitter is empty).
    bool TransmitterEmpty(uint64_t now_ns) const {
        if (closed_ || !transport_) return true;
        return Pending() == 0 && (pace_ns_ == 0 || tx_end_ns_ <= now_ns);
    }
    bool Paced() const { return pace_ns_ != 0; }

    ModemLines Modem() const;
    // The carrier is the line's state when it is tested: an end that the
    // host already holds behind the bytes the line took (the caller sent a
    // key and hung up) or before bytes still unread here closes the line
    // now, rather than at the read that would reach it. The UART asks this
    // before it answers a modem status read; the line looks at most once
    // after each look at the host that took bytes or left some unread.
    void LookForEnd();
    // Whether Modem() answers as it did when the UART last asked (ModemSeen):
    // never for a transport whose lines change on their own, else until a
    // look at the host, an open or a close.
    bool ModemFresh() const { return modem_fresh_; }
    void ModemSeen() { modem_fresh_ = transport_ && transport_->modem_changes_on_refresh && !end_look_due_; }
    void SetModemControl(bool dtr, bool rts);
    void SetFormat(const Format& format);

    // Host I/O: hands the batch over when it is due, takes the caller's
    // bytes, looks at the modem lines. Called at most every millisecond or
    // so, and after the machine has slept.
    void Poll(uint64_t now_ns);
    // Hands the batch to the host now (as far as the host takes it); on a
    // paced line only the characters whose time on the wire has come.
    // Output the host takes nothing of is given up, and the line reads as
    // closed, when the caller has taken nothing for as long as the idle
    // limit (not on a serial device, whose CTS and budget say how long a
    // byte waits), or once the end has begun and its grace is over.
    void Flush(uint64_t now_ns);
    // The machine spends host time outside the door's code now: the batch
    // goes out at once rather than when its delay is up.
    void HandOver(uint64_t now_ns) {
        if (Pending()) Flush(now_ns);
    }
    // The machine is about to sleep (the batch was handed over): when the
    // line needs looking at again.
    uint64_t NextDeadlineNs(uint64_t now_ns);
    bool LookRequested() const { return transport_ && transport_->look_requested; }

    // Gives the line back: the batch handed over (waiting a little for the
    // host to take it), host settings restored, the call never hung up.
    void Close();

    // Asking the caller's terminal (`detect`, terminal_probe.h). StartProbe
    // sends the questions, on a telnet line with the ask for the terminal
    // type; from then on the cursor reports are taken out of the caller's
    // bytes, and until FinishProbe every other byte waits here. ProbeOver:
    // both reports are in (and the terminal type, once a client agreed to
    // send it), the line closed, or kTerminalAnswerWaitNs passed since the
    // last byte the line sent (ProbeDeadlineNs). FinishProbe switches utf8
    // and vt on as the reports say (an option written on the line stays on),
    // sends kAfterQuestions and hands the caller's other bytes on.
    struct ProbeAnswer {
        bool utf8 = false;  // as the line now is
        bool vt = false;
        std::string type;  // what a telnet client said, or empty
    };
    bool Detects() const { return spec_.detect; }
    void StartProbe(uint64_t now_ns);
    bool ProbeOver(uint64_t now_ns) const;
    uint64_t ProbeDeadlineNs() const { return probe_deadline_ns_; }
    ProbeAnswer FinishProbe(uint64_t now_ns);

    // Output bytes waiting in the batch (for tests and the end).
    std::size_t Pending() const { return out_.size() - out_head_ + staged_; }

    // Beyond this the transmitter is busy, and the line takes no input.
    static constexpr std::size_t kBatchCapBytes = 256 * 1024;
    static constexpr std::size_t kReadChunkBytes = 4096;  // the most input one look takes

private:
    // A full batch goes out at once: in as few host writes as a big picture
    // allows, since each one also wakes the caller's side.
    static constexpr std::size_t kFlushAtBytes = 64 * 1024;
    // The batch goes out at the first look (every millisecond) that finds
    // its oldest byte this old, so no byte waits more than two.
    static constexpr uint64_t kFlushDelayNs = 1'000'000;
    // A caller who has taken nothing for as long as the door's idle limit
    // (on the PC clock) is gone, though the connection stays open.
    static constexpr uint64_t kStalledPeerPcNs = 180'000'000'000ull;
    // Once the end has begun, how long the line may hold the exit procedures
    // up (host time): a caller who takes nothing must not keep the node.
    static constexpr uint64_t kEndGraceNs = 500'000'000;
    // A paced transmitter queues as many characters as a 16550's transmit
    // FIFO, so a door that wakes late loses no line time.
    static constexpr uint64_t kTransmitFifo = 16;

    // The most of a run WriteRun takes at once, so that the driver looks
    // at the caller's keys, XOFF and the carrier again between pieces.
    static constexpr std::size_t kRunPieceBytes = 16 * 1024;

    // Which file does what, and the state each one owns (listed with it
    // below): line.cpp opens and gives back the line and answers its modem
    // lines; line_batch.cpp the output batch and its stage; line_pacer.cpp
    // a paced line's character time and when the line needs looking at;
    // line_end.cpp the stalled caller, the end's grace and the end the host
    // holds behind the bytes;
    // line_input.cpp the look at the host and the caller's bytes;
    // line_probe.cpp the `detect` probe.

    // --- the output batch (line_batch.cpp) ---
    void Append(uint8_t byte);
    void AppendRun(const uint8_t* bytes, std::size_t count);
    // The line's own bytes (the probe's), past the output transform.
    void SendRaw(std::string_view bytes, uint64_t now_ns);
    // Moves the staged bytes to the end of the batch: every member that
    // looks at the batch or adds to it does so first. (The stage never holds
    // a 255 on a telnet line, and the transform adds none.)
    void Unstage() {
        if (staged_ == 0) return;
        const auto* staged = reinterpret_cast<const uint8_t*>(stage_);
        if (output_.Active())
            output_.PutRun(staged, staged_, out_);
        else
            out_.insert(out_.end(), staged, staged + staged_);
        staged_ = 0;
    }
    // Recomputes plain_output_ after the line opened, closed or was paced.
    void UpdatePlainOutput();

    // --- the pacer (line_pacer.cpp) ---
    // Notes a byte about to join the batch: when the batch began, and on a
    // paced line when the byte leaves. Inline, as the batch calls it a byte.
    void NoteQueued(uint64_t now_ns) {
        if (Pending() == 0) out_since_ns_ = now_ns;
        if (pace_ns_) {
            uint64_t start_ns = std::max(now_ns, tx_end_ns_);
            tx_end_ns_ = start_ns + pace_ns_;
            held_.push_back({start_ns, sent_total_ + Pending()});
        }
    }
    uint64_t PcToHostNs(uint64_t pc_ns) const { return machine_ ? machine_->PcToHostNs(pc_ns) : pc_ns; }

    // --- the stall and the end (line_end.cpp) ---
    void MarkClosed();
    // After a flush: notes since when output has waited with nothing taken,
    // and gives the line up when that has lasted too long.
    void NoteWaiting(bool blocked, bool took_some, uint64_t now_ns);
    bool EndGraceOver(uint64_t now_ns) const;
    uint64_t EndGraceDeadlineNs() const;

    // --- the input side (line_input.cpp) ---
    void TakeInput(const uint8_t* bytes, std::size_t count, uint64_t now_ns);
    // The caller's bytes after telnet and the probe, to the door's input.
    void Deliver(const uint8_t* bytes, std::size_t count);
    void WatchInput(bool on);

    // The line itself (line.cpp).
    MachineSide* machine_ = nullptr;
    std::unique_ptr<Transport> transport_;
    Spec spec_;
    TelnetCodec telnet_;
    bool closed_ = false;
    bool modem_fresh_ = false;
    // Scratch for bytes between two steps: past the output transform before
    // telnet (the batch), past telnet before the door's input (the input side).
    std::vector<uint8_t> decoded_;

    // The output batch (line_batch.cpp).
    OutputTransform output_;
    std::vector<uint8_t> out_;
    // The bytes the UART's inline path stored, not yet at the end of out_: a
    // plain store into a fixed array, where appending to the vector would
    // cost its growth check and a call.
    static constexpr std::size_t kStageBytes = 8192;
    char8_t stage_[kStageBytes] = {};
    std::size_t staged_ = 0;
    std::size_t out_head_ = 0;
    uint64_t out_since_ns_ = 0;
    bool watching_writable_ = false;
    // Open, unpaced, no UTF-8 and no hand-over per byte: the UART's inline
    // path may stage bytes itself.
    bool plain_output_ = false;

    // The pacer (line_pacer.cpp).
    uint64_t pace_ns_ = 0;    // host ns per character on a paced line, 0 unpaced
    uint64_t tx_end_ns_ = 0;  // when the last accepted character has left
    // Paced characters still in the transmitter: each is handed to the host
    // when its start bit would go out. Positions count every byte ever put
    // into the batch.
    struct Held {
        uint64_t release_ns = 0;
        uint64_t begin = 0;
    };
    std::deque<Held> held_;
    uint64_t sent_total_ = 0;

    // The stall and the end (line_end.cpp).
    uint64_t waiting_since_ns_ = 0;  // output waits and the host has taken none of it since; 0: none waits
    // The last look at the host took bytes or left some unread: the end may
    // be held behind them, and LookForEnd has not looked since.
    bool end_look_due_ = false;

    // The input side (line_input.cpp).
    Utf8Decoder utf8_in_;
    bool watching_input_ = true;
    std::vector<uint8_t> in_;
    std::size_t in_head_ = 0;
    bool host_drained_ = true;  // the last read from the host returned all it had
    std::vector<uint8_t> scratch_;

    // The probe (line_probe.cpp), whose filter the input side applies.
    enum class Probe { kNone, kAsking, kDone };
    Probe probe_ = Probe::kNone;
    CursorReports reports_;
    std::vector<uint8_t> probe_keys_;  // the caller's bytes while the reports are awaited
    std::vector<uint8_t> filtered_;
    uint64_t probe_deadline_ns_ = 0;
};

}  // namespace pc::line
