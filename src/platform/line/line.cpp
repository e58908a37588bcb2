#include "platform/line/line.h"

#include <algorithm>

namespace pc::line {
namespace {
// The batch never grows without bound, even for a writer that ignores the
// transmitter-empty bit.
constexpr std::size_t kHardCapBytes = 1024 * 1024;
constexpr uint64_t kBlockedRetryNs = 20'000'000;
constexpr uint64_t kCloseFlushNs = 2'000'000'000;
}  // namespace

Line::~Line() { Close(); }

void Line::Attach(std::unique_ptr<Transport> transport, const Spec& spec, MachineSide* machine) {
    Close();
    machine_ = machine;
    transport_ = std::move(transport);
    spec_ = spec;
    telnet_ = TelnetCodec{};
    output_ = OutputTransform(spec.utf8, spec.vt);
    utf8_in_ = Utf8Decoder{};
    out_.clear();
    out_.reserve(kBatchCapBytes + 16);
    staged_ = 0;
    out_head_ = 0;
    waiting_since_ns_ = 0;
    in_.clear();
    in_head_ = 0;
    host_drained_ = true;
    end_look_due_ = false;
    closed_ = false;
    watching_writable_ = false;
    watching_input_ = true;
    pace_ns_ = 0;
    tx_end_ns_ = 0;
    held_.clear();
    sent_total_ = 0;
    modem_fresh_ = false;
    probe_ = Probe::kNone;
    reports_ = CursorReports{};
    probe_keys_.clear();
    UpdatePlainOutput();
    if (spec_.telnet) telnet_.Offer(out_);
}

void Line::UpdatePlainOutput() {
    plain_output_ = transport_ && !closed_ && pace_ns_ == 0 && !spec_.utf8 && !transport_->immediate_output;
}

void Line::Append(uint8_t byte) {
    if (!output_.Active()) {
        if (spec_.telnet)
            TelnetCodec::Encode(byte, out_);
        else
            out_.push_back(byte);
        return;
    }
    if (!spec_.telnet) {
        output_.Put(byte, out_);
        return;
    }
    decoded_.clear();
    output_.Put(byte, decoded_);
    for (uint8_t b : decoded_) TelnetCodec::Encode(b, out_);
}

void Line::AppendRun(const uint8_t* bytes, std::size_t count) {
    const uint8_t* data = bytes;
    std::size_t size = count;
    if (output_.Active()) {
        if (!spec_.telnet) {
            output_.PutRun(bytes, count, out_);
            return;
        }
        decoded_.clear();
        output_.PutRun(bytes, count, decoded_);
        data = decoded_.data();
        size = decoded_.size();
    }
    if (!spec_.telnet) {
        out_.insert(out_.end(), data, data + size);
        return;
    }
    TelnetCodec::EncodeRun(data, size, out_);
}

std::size_t Line::WriteRun(const uint8_t* bytes, std::size_t count, uint64_t now_ns) {
    if (closed_ || !transport_) return count;
    Unstage();
    if (Pending() >= kBatchCapBytes) return 0;
    if (Pending() == 0) out_since_ns_ = now_ns;
    std::size_t taken = std::min({count, kRunPieceBytes, kBatchCapBytes - Pending()});
    AppendRun(bytes, taken);
    if (Pending() >= kFlushAtBytes || transport_->immediate_output) Flush(now_ns);
    return taken;
}

void Line::NoteQueued(uint64_t now_ns) {
    if (Pending() == 0) out_since_ns_ = now_ns;
    if (pace_ns_) {
        uint64_t start_ns = std::max(now_ns, tx_end_ns_);
        tx_end_ns_ = start_ns + pace_ns_;
        held_.push_back({start_ns, sent_total_ + Pending()});
    }
}

void Line::SendRaw(std::string_view bytes, uint64_t now_ns) {
    Unstage();
    for (char c : bytes) {
        NoteQueued(now_ns);
        if (spec_.telnet)
            TelnetCodec::Encode(static_cast<uint8_t>(c), out_);
        else
            out_.push_back(static_cast<uint8_t>(c));
    }
}

Status Line::WriteByte(uint8_t byte, uint64_t now_ns) {
    if (closed_ || !transport_) return Status::kClosed;
    Unstage();
    if (Pending() >= kHardCapBytes) return Status::kEmpty;
    NoteQueued(now_ns);
    Append(byte);
    if (Pending() >= kFlushAtBytes || transport_->immediate_output) Flush(now_ns);
    return Status::kGood;
}

void Line::LookForEnd() {
    if (!transport_ || closed_ || !end_look_due_) return;
    end_look_due_ = false;
    if (transport_->EndHeld()) MarkClosed();
}

ModemLines Line::Modem() const {
    if (!transport_) return ModemLines{false, false, false, false};
    if (closed_) return ModemLines{true, false, false, false};  // CTS stays on so output drains
    return transport_->Modem();
}

void Line::SetModemControl(bool dtr, bool rts) {
    if (transport_ && !closed_) transport_->SetModemControl(dtr, rts);
}

void Line::SetFormat(const Format& format) {
    if (!transport_) return;
    uint64_t character_ns = format.CharacterNs();
    pace_ns_ = spec_.pace && character_ns ? PcToHostNs(character_ns) : 0;
    UpdatePlainOutput();
    if (!closed_) transport_->SetFormat(format);
}

void Line::MarkClosed() {
    if (closed_) return;
    closed_ = true;
    modem_fresh_ = false;
    UpdatePlainOutput();
    out_.clear();
    staged_ = 0;
    out_head_ = 0;
    held_.clear();
    if (watching_writable_) transport_->WatchWritable(false);
    watching_writable_ = false;
    transport_->Unwatch();
    if (spec_.hangup && machine_) machine_->HungUp();
}

uint64_t Line::EndGraceDeadlineNs() const {
    uint64_t started = machine_ ? machine_->EndStartedNs() : UINT64_MAX;
    return started == UINT64_MAX ? UINT64_MAX : started + kEndGraceNs;
}

bool Line::EndGraceOver(uint64_t now_ns) const {
    uint64_t deadline = EndGraceDeadlineNs();
    return deadline != UINT64_MAX && now_ns >= deadline;
}

void Line::NoteWaiting(bool blocked, bool took_some, uint64_t now_ns) {
    if (!blocked) {
        waiting_since_ns_ = 0;
        return;
    }
    if (took_some || waiting_since_ns_ == 0) waiting_since_ns_ = now_ns;
    // A write may flush with the UART's older notion of now than the hand-over
    // before it: that is no time waited.
    uint64_t waited_ns = now_ns > waiting_since_ns_ ? now_ns - waiting_since_ns_ : 0;
    bool stalled = spec_.kind != Kind::kDevice && waited_ns >= PcToHostNs(kStalledPeerPcNs);
    if (stalled || EndGraceOver(now_ns)) MarkClosed();
}

void Line::TakeInput(const uint8_t* bytes, std::size_t count, uint64_t now_ns) {
    const uint8_t* data = bytes;
    std::size_t size = count;
    if (spec_.telnet) {
        decoded_.clear();
        Unstage();  // the answers go after what the door wrote before them
        std::size_t before = out_.size();
        telnet_.Decode(bytes, count, decoded_, out_);
        if (out_.size() != before) {
            Flush(now_ns);  // answers go out at once
            // A question of the probe's too (the terminal type): its answer is waited for.
            if (probe_ == Probe::kAsking) probe_deadline_ns_ = now_ns + kTerminalAnswerWaitNs;
        }
        data = decoded_.data();
        size = decoded_.size();
    }
    if (probe_ != Probe::kNone) {
        filtered_.clear();
        reports_.Take(data, size, filtered_);
        if (probe_ == Probe::kAsking) {
            probe_keys_.insert(probe_keys_.end(), filtered_.begin(), filtered_.end());
            return;
        }
        data = filtered_.data();
        size = filtered_.size();
    }
    Deliver(data, size);
}

void Line::Deliver(const uint8_t* bytes, std::size_t count) {
    if (spec_.utf8) {
        for (std::size_t i = 0; i < count; ++i) utf8_in_.Decode(bytes[i], in_);
    } else {
        in_.insert(in_.end(), bytes, bytes + count);
    }
}

void Line::StartProbe(uint64_t now_ns) {
    if (!transport_ || closed_ || probe_ != Probe::kNone) return;
    probe_ = Probe::kAsking;
    Unstage();
    if (Pending() == 0) out_since_ns_ = now_ns;
    if (spec_.telnet) telnet_.AskTerminalType(out_);
    SendRaw(kTerminalQuestions, now_ns);
    probe_deadline_ns_ = std::max(now_ns, tx_end_ns_) + kTerminalAnswerWaitNs;
    Flush(now_ns);
}

bool Line::ProbeOver(uint64_t now_ns) const {
    if (!transport_ || closed_ || probe_ != Probe::kAsking) return true;
    if (reports_.Count() >= CursorReports::kAsked && !(spec_.telnet && telnet_.TerminalTypeAwaited())) return true;
    return now_ns >= probe_deadline_ns_;
}

Line::ProbeAnswer Line::FinishProbe(uint64_t now_ns) {
    if (probe_ != Probe::kAsking) return ProbeAnswer{spec_.utf8, spec_.vt, telnet_.TerminalType()};
    probe_ = Probe::kDone;
    reports_.Release(probe_keys_);
    spec_.utf8 = spec_.utf8 || reports_.Utf8();
    spec_.vt = spec_.vt || reports_.Vt();
    output_ = OutputTransform(spec_.utf8, spec_.vt);
    utf8_in_ = Utf8Decoder{};
    UpdatePlainOutput();
    if (transport_ && !closed_) {
        SendRaw(kAfterQuestions, now_ns);
        Flush(now_ns);
    }
    Deliver(probe_keys_.data(), probe_keys_.size());
    probe_keys_.clear();
    return ProbeAnswer{spec_.utf8, spec_.vt, telnet_.TerminalType()};
}

void Line::Poll(uint64_t now_ns) {
    if (!transport_ || closed_) return;
    Unstage();
    if (Pending() && (watching_writable_ || !held_.empty() || now_ns - out_since_ns_ >= kFlushDelayNs)) Flush(now_ns);
    if (closed_) return;
    // New input is taken only when the UART has read the last, so a caller
    // who types ahead waits in the host's buffer rather than in ours; and
    // none while the output is over its cap, so a caller who reads nothing
    // cannot pile up answers to its telnet negotiation here (its bytes wait
    // in the host, which holds its sending back).
    WatchInput(Pending() < kBatchCapBytes);
    if (InputWaiting()) end_look_due_ = true;
    if (watching_input_ && in_head_ >= in_.size()) {
        in_.clear();
        in_head_ = 0;
        scratch_.resize(kReadChunkBytes);
        std::size_t got = 0;
        Status s = transport_->Receive(scratch_.data(), scratch_.size(), got);
        host_drained_ = s != Status::kGood || got < scratch_.size();
        end_look_due_ = s == Status::kGood;
        if (s == Status::kGood) TakeInput(scratch_.data(), got, now_ns);
        if (s == Status::kClosed) {
            MarkClosed();
            return;
        }
    }
    transport_->RefreshModem();
    modem_fresh_ = false;
    // A CTS that stays low holds the driver's next byte up: at the end only
    // for the grace.
    if (EndGraceOver(now_ns) && !transport_->Modem().cts) MarkClosed();
}

void Line::WatchInput(bool on) {
    if (on == watching_input_) return;
    watching_input_ = on;
    transport_->WatchReadable(on);
}

void Line::Flush(uint64_t now_ns) {
    if (!transport_ || closed_) return;
    Unstage();
    while (!held_.empty() && held_.front().release_ns <= now_ns) held_.pop_front();
    uint64_t limit = held_.empty() ? sent_total_ + Pending() : held_.front().begin;
    const uint64_t sent_before = sent_total_;
    while (sent_total_ < limit) {
        std::size_t sent = 0;
        Status s = transport_->Send(out_.data() + out_head_, static_cast<std::size_t>(limit - sent_total_), sent);
        if (s == Status::kClosed) {
            MarkClosed();
            return;
        }
        if (sent == 0) break;
        out_head_ += sent;
        sent_total_ += sent;
    }
    if (Pending() == 0) {
        out_.clear();
        out_head_ = 0;
    } else if (out_head_ >= kFlushAtBytes) {
        out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(out_head_));
        out_head_ = 0;
    }
    bool blocked = sent_total_ < limit;
    if (blocked != watching_writable_) transport_->WatchWritable(blocked);
    watching_writable_ = blocked;
    NoteWaiting(blocked, sent_total_ != sent_before, now_ns);
}

uint64_t Line::NextDeadlineNs(uint64_t now_ns) {
    if (!transport_) return UINT64_MAX;
    // Bytes the transport holds are taken once the UART has read what came
    // before them, so they wake nobody until then.
    uint64_t deadline = InputWaiting() || !watching_input_ ? UINT64_MAX : transport_->NextEventNs();
    if (closed_) return deadline;
    if (watching_writable_) deadline = std::min(deadline, now_ns + kBlockedRetryNs);
    // At the end, the grace runs out on time for output still waiting or a
    // CTS still low.
    if ((Pending() || !transport_->Modem().cts) && EndGraceDeadlineNs() != UINT64_MAX)
        deadline = std::min(deadline, std::max(EndGraceDeadlineNs(), now_ns + 1));
    // A paced transmitter wakes the machine when its next character is due
    // on the wire, when it can take another, and once more when the last
    // has left.
    if (!held_.empty()) deadline = std::min(deadline, std::max(held_.front().release_ns, now_ns + 1));
    if (pace_ns_ && tx_end_ns_ > now_ns) {
        uint64_t fifo_ns = kTransmitFifo * pace_ns_;
        deadline = std::min(deadline, tx_end_ns_ > now_ns + fifo_ns ? tx_end_ns_ - fifo_ns : tx_end_ns_);
    }
    return deadline;
}

void Line::PushFront(const uint8_t* bytes, std::size_t count) {
    in_.insert(in_.begin() + static_cast<std::ptrdiff_t>(in_head_), bytes, bytes + count);
}

void Line::Close() {
    if (!transport_) return;
    if (!machine_) {  // no machine to keep the time by
        transport_->Release();
        transport_.reset();
        plain_output_ = false;
        return;
    }
    if (!closed_) {
        held_.clear();  // a paced line's last characters all go now
        uint64_t now = machine_->HostNs();
        const uint64_t give_up = std::min(now + kCloseFlushNs, EndGraceDeadlineNs());
        Flush(now);
        while (!closed_ && Pending() > 0 && now < give_up) {
            int wait_ms = static_cast<int>((give_up - now + 999'999) / 1'000'000);
            if (!transport_->WaitWritable(wait_ms)) break;
            now = machine_->HostNs();
            Flush(now);
        }
        if (watching_writable_) transport_->WatchWritable(false);
        transport_->Unwatch();
    }
    transport_->Release();
    transport_.reset();
    machine_ = nullptr;
    closed_ = false;
    modem_fresh_ = false;
    plain_output_ = false;
    watching_input_ = true;
    out_.clear();
    staged_ = 0;
    out_head_ = 0;
    in_.clear();
    in_head_ = 0;
    watching_writable_ = false;
}

}  // namespace pc::line
