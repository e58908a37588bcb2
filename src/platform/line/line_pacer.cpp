// The pacer: a paced line's character time, taken from the UART's format,
// and when the line needs looking at again (a paced character due on the
// wire, a blocked batch, the end's grace).
#include "platform/line/line.h"

#include <algorithm>

namespace pc::line {

namespace {
// How soon a batch the host would not take is tried again.
constexpr uint64_t kBlockedRetryNs = 20'000'000;
}  // namespace

void Line::SetFormat(const Format& format) {
    if (!transport_) return;
    uint64_t character_ns = format.CharacterNs();
    pace_ns_ = spec_.pace && character_ns ? PcToHostNs(character_ns) : 0;
    UpdatePlainOutput();
    if (!closed_) transport_->SetFormat(format);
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

}  // namespace pc::line
