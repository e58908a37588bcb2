#include "platform/line/output_transform.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"

namespace pc::line {
namespace {

constexpr uint8_t kHome[] = {ansi::kEsc, '[', 'H'};
// Far beyond any parameter a terminal honours; keeps the sum from wrapping.
constexpr uint32_t kParamCeiling = 100000;

constexpr bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

}  // namespace

// What each piece of the door's output becomes on the wire: text may be
// re-encoded, every byte of a sequence or a tune stays as it is.
struct OutputTransform::Sink : ansi::SinkDefaults {
    OutputTransform& t;
    std::vector<uint8_t>& out;

    void PutText(uint8_t b) {
        // ASCII is its own UTF-8, and the controls stay bytes.
        if (!t.utf8_ || (b >= 0x20 && b < 0x80) || !IsUtf8Glyph(b)) {
            out.push_back(b);
            return;
        }
        char bytes[4] = {};
        std::size_t n = EncodeUtf8(Cp437ToUnicode[b], bytes);
        out.insert(out.end(), bytes, bytes + n);
    }
    const uint8_t* Text(const uint8_t* p, const uint8_t* end) {
        if (!t.utf8_) {
            const uint8_t* stop = ansi::UpToEsc(p, end);
            out.insert(out.end(), p, stop);
            return stop;
        }
        for (; p < end; ++p) {
            const uint8_t b = *p;
            if (b == ansi::kEsc) break;
            if ((b >= 0x20 && b < 0x80) || !IsUtf8Glyph(b)) {
                out.push_back(b);
            } else {
                char bytes[4] = {};
                const std::size_t n = EncodeUtf8(Cp437ToUnicode[b], bytes);
                out.insert(out.end(), bytes, bytes + n);
            }
        }
        return p;
    }
    void Escape() { out.push_back(ansi::kEsc); }
    void EscapeFinal(uint8_t b) {
        // A byte from 80h up goes on no sequence: it is text again.
        if (b >= 0x80)
            PutText(b);
        else
            out.push_back(b);  // a two-byte escape: ESC 7, ESC c, ...
    }
    // Where the bytes of a sequence go: to the caller, or held back.
    std::vector<uint8_t>& Seq() { return t.holding_ ? t.held_ : out; }
    void CsiOpen() {
        t.first_param_ = 0;
        t.in_first_param_ = true;
        t.plain_params_ = true;
        if (t.vt_) {
            t.params_.clear();
            t.holding_ = t.ice_;
        }
        Seq().push_back('[');
    }
    void CsiParameters(const uint8_t* p, std::size_t n) {
        std::vector<uint8_t>& seq = Seq();
        if (n == 1)  // a utf8 line hands sequences on one byte at a time
            seq.push_back(*p);
        else
            seq.insert(seq.end(), p, p + n);
        if (t.vt_ && t.params_.size() <= kMostParamsLooked) t.params_.append(reinterpret_cast<const char*>(p), n);
        for (const uint8_t* const end = p + n; p < end; ++p) {
            if (IsDigit(*p)) {
                if (t.in_first_param_) t.first_param_ = std::min(t.first_param_ * 10 + (*p - '0'), kParamCeiling);
            } else if (*p == ';') {
                t.in_first_param_ = false;
            } else {
                t.plain_params_ = false;  // a private marker
            }
        }
    }
    void CsiIntermediate(uint8_t b) {
        Seq().push_back(b);
        t.plain_params_ = false;
    }
    void CsiControl(uint8_t b) {
        // Controls inside a sequence stay as they are; DEL is no parameter.
        Seq().push_back(b);
        if (b == 0x7F) t.plain_params_ = false;
    }
    void CsiFinal(uint8_t b, const ansi::Csi& csi) {
        if (t.vt_) FollowColours(b, csi);
        out.push_back(b);
        if (t.vt_ && b == 'J' && t.plain_params_ && t.first_param_ == 2) out.insert(out.end(), kHome, kHome + 3);
    }
    void CsiCut(uint8_t b) {
        ReleaseHeld();
        if (b == ansi::kEsc)
            out.push_back(b);
        else
            PutText(b);  // not part of any sequence: it ends it, and is text
    }
    // vt: iCE colours on and off, and what each SGR does to the colours; a
    // held SGR goes out as the caller should get it, any other held sequence
    // as it came.
    void FollowColours(uint8_t b, const ansi::Csi& csi) {
        const bool looked = t.params_.size() <= kMostParamsLooked;
        if (csi.marker == '?' && looked && t.params_ == "?33" && (b == 'h' || b == 'l')) t.ice_ = b == 'h';
        // (An SGR with a control inside it is left as it came.)
        const bool only_params = !t.holding_ || t.held_.size() == 1 + t.params_.size();
        if (b == 'm' && t.plain_params_ && looked && only_params) {
            const SgrColours before = t.colours_;
            t.colours_ = ApplySgr(before, t.params_);
            if (t.holding_) {
                t.holding_ = false;
                t.held_.clear();
                out.push_back('[');
                const std::string sent = IceSgrParameters(before, t.params_);
                out.insert(out.end(), sent.begin(), sent.end());
                return;
            }
        }
        ReleaseHeld();
    }
    void ReleaseHeld() {
        if (!t.holding_) return;
        t.holding_ = false;
        out.insert(out.end(), t.held_.begin(), t.held_.end());
        t.held_.clear();
    }
    // ANSI music: its text is the caller terminal's to play.
    void MusicOpen(const uint8_t*) {
        ReleaseHeld();
        out.push_back('M');
    }
    void Music(const uint8_t* p, std::size_t n) {
        if (n == 1)
            out.push_back(*p);
        else
            out.insert(out.end(), p, p + n);
    }
    void MusicEnd() { out.push_back(ansi::kMusicEnd); }
};

void OutputTransform::Put(uint8_t b, std::vector<uint8_t>& out) {
    Sink sink{{}, *this, out};
    // A utf8 line takes the door's bytes one at a time; in text, where this
    // sink wants nothing alone but ESC, the tokenizer would only hand the
    // byte back as text.
    if (cut_.state() == ansi::Tokenizer::State::kText && b != ansi::kEsc) {
        sink.PutText(b);
        return;
    }
    cut_.Feed(&b, 1, sink);
}

void OutputTransform::PutRun(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& out) {
    Sink sink{{}, *this, out};
    cut_.Feed(bytes, count, sink);
}

}  // namespace pc::line
