// The `detect` probe: the questions sent, the caller's terminal answered
// for, and the options it switches on.
#include "platform/line/line.h"

#include <algorithm>

namespace pc::line {

void Line::StartProbe(uint64_t now_ns) {
    if (!transport_ || closed_ || probe_ != Probe::kNone) return;
    probe_ = Probe::kAsking;
    // Staged output is dealt with before the questions are queued.
    Unstage();
    if (Pending() == 0) out_since_ns_ = now_ns;
    if (spec_.telnet) telnet_.AskTerminalType(out_);
    SendRaw(kTerminalQuestions, now_ns);
    // The wait runs from the end of transmission if that is later than now. With 300 ms still to
    // send, the deadline is 1.3 s away.
    probe_deadline_ns_ = std::max(now_ns, tx_end_ns_) + kTerminalAnswerWaitNs;
    Flush(now_ns);
}

bool Line::ProbeOver(uint64_t now_ns) const {
    if (!transport_ || closed_ || probe_ != Probe::kAsking) return true;
    // Both reports are not enough while a client that agreed to name its terminal has yet to do
    // so. One that never agreed holds nothing up.
    if (reports_.Count() >= CursorReports::kAsked && !(spec_.telnet && telnet_.TerminalTypeAwaited())) return true;
    return now_ns >= probe_deadline_ns_;
}

Line::ProbeAnswer Line::FinishProbe(uint64_t now_ns) {
    if (probe_ != Probe::kAsking) return ProbeAnswer{spec_.utf8, spec_.vt, telnet_.TerminalType()};
    probe_ = Probe::kDone;
    // Any half-read report joins the keys first, so Deliver below passes them on in the order they
    // were typed.
    reports_.Release(probe_keys_);
    // Answers can only switch an option on; one set in the line value stays on whatever the
    // terminal reported.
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

}  // namespace pc::line
