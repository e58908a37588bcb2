// The line's lifetime and its modem lines: opening a line, giving it back
// (its batch handed over first, for a while), and the modem lines the UART reads
// and sets.
#include "platform/line/line.h"

#include <algorithm>

namespace pc::line {

namespace {
// How long Close waits for the host to take the rest of the batch.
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

ModemLines Line::Modem() const {
    if (!transport_) return ModemLines{false, false, false, false};
    if (closed_) return ModemLines{true, false, false, false};  // CTS stays on so output drains
    return transport_->Modem();
}

void Line::SetModemControl(bool dtr, bool rts) {
    if (transport_ && !closed_) transport_->SetModemControl(dtr, rts);
}

}  // namespace pc::line
