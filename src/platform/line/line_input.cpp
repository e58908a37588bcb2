// The input side: the look at the host (Poll), the caller's bytes through
// telnet and the probe's filter to the door's input, and bytes given back.
#include "platform/line/line.h"

#include <algorithm>

namespace pc::line {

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

void Line::PushFront(const uint8_t* bytes, std::size_t count) {
    in_.insert(in_.begin() + static_cast<std::ptrdiff_t>(in_head_), bytes, bytes + count);
}

}  // namespace pc::line
