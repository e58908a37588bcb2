// The output batch: what the transmitter writes joins it (through the
// stage, the output transform and telnet's doubled 255), and it is handed
// to the host in as few writes as it can.
#include "platform/line/line.h"

#include <algorithm>

namespace pc::line {

namespace {
// The batch never grows without bound, even for a writer that ignores the
// transmitter-empty bit.
constexpr std::size_t kHardCapBytes = 1024 * 1024;
}  // namespace

void Line::UpdatePlainOutput() {
    // Telnet and VT lines still qualify: a 255 on a telnet line is left to WriteByte, and Unstage
    // puts staged bytes through the output transform. While this is false, InlineRoom answers 0.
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
    // The transform runs into scratch first, since telnet's doubling must see the bytes it
    // produces, not the door's.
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
    // NoteQueued is not called here, so a run gets no release times: this relies on the line being
    // unpaced (TakesRuns).
    if (Pending() == 0) out_since_ns_ = now_ns;
    // With 250 KiB pending, a run of 20000 bytes is cut to the 6144 left below the cap. The count
    // is of bytes before the transform and telnet, which may add more.
    std::size_t taken = std::min({count, kRunPieceBytes, kBatchCapBytes - Pending()});
    AppendRun(bytes, taken);
    if (Pending() >= kFlushAtBytes || transport_->immediate_output) Flush(now_ns);
    return taken;
}

void Line::SendRaw(std::string_view bytes, uint64_t now_ns) {
    Unstage();
    for (char c : bytes) {
        // Must come before the byte is added, as it records the byte's position from Pending().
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

void Line::Flush(uint64_t now_ns) {
    if (!transport_ || closed_) return;
    Unstage();
    while (!held_.empty() && held_.front().release_ns <= now_ns) held_.pop_front();
    // Positions count from the line's opening: with 100 bytes sent, 5 pending and the first held
    // character beginning at 103, three bytes may go now.
    uint64_t limit = held_.empty() ? sent_total_ + Pending() : held_.front().begin;
    const uint64_t sent_before = sent_total_;
    while (sent_total_ < limit) {
        std::size_t sent = 0;
        Status s = transport_->Send(out_.data() + out_head_, static_cast<std::size_t>(limit - sent_total_), sent);
        if (s == Status::kClosed) {
            MarkClosed();
            // MarkClosed has emptied the batch, so the counts below no longer apply.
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
        // The sent front is cut off only from 64 KiB on, so short partial sends don't move the
        // rest each time.
        out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(out_head_));
        out_head_ = 0;
    }
    // Characters held back by the pacer lie beyond the limit and don't count as blocked.
    bool blocked = sent_total_ < limit;
    if (blocked != watching_writable_) transport_->WatchWritable(blocked);
    watching_writable_ = blocked;
    // Comes last because it may close the line; Poll therefore tests closed_ again after a flush.
    NoteWaiting(blocked, sent_total_ != sent_before, now_ns);
}

}  // namespace pc::line
