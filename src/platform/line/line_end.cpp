// When the line is given up: the caller who takes nothing for too long,
// the grace the end allows, and the end the host holds behind the bytes.
#include "platform/line/line.h"

#include <algorithm>

namespace pc::line {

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

void Line::LookForEnd() {
    if (!transport_ || closed_ || !end_look_due_) return;
    end_look_due_ = false;
    if (transport_->EndHeld()) MarkClosed();
}

}  // namespace pc::line
