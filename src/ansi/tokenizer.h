// The one reader of ANSI text's grammar: it cuts bytes into text, controls,
// escapes, CSI sequences and ANSI music, and hands each piece to a sink as
// it goes. It never acts on a piece: what a sequence means, and which ones
// are dropped, is each sink's own business (the local screen, the line's
// output transform, the display's line cut, the gallery checker), so that
// all of them cut the same bytes in the same places.
//
// The cut, as the caller's terminal makes it:
// - ESC "[" opens a CSI sequence: an optional private marker ("?", "=", ">"
//   or "<") as its first byte, parameter bytes 30h-3Fh, intermediate bytes
//   20h-2Fh, and a final byte 40h-7Eh that ends it. A C0 control or DEL
//   inside it is given to the sink and the sequence goes on (a terminal
//   carries the control out where it stands); an ESC cuts it off and opens
//   a new escape; a byte from 80h up cuts it off and is the sink's to take as
//   text.
// - ESC followed by any other byte is a two-byte escape; ESC ESC leaves the
//   first ESC alone and opens a new escape with the second.
// - With music read (Tokenizer::music), ESC "[" "M" opens ANSI music, whose
//   text runs to the byte 0Eh (Ctrl-N) whatever it holds; without it, that
//   "M" is a CSI sequence's final byte like any other.
//
// The tokenizer is streaming: it keeps its state between calls, so a
// sequence may arrive split anywhere, down to one byte a call, and every
// byte is handed on in the call that brought it, never held back.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ansi {

constexpr uint8_t kEsc = 0x1B;
// The byte that ends ANSI music (Ctrl-N).
constexpr uint8_t kMusicEnd = 0x0E;
// What opens ANSI music: ESC "[" "M".
constexpr char kMusicIntroducer[] = "\x1B[M";

constexpr bool IsParameterByte(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
constexpr bool IsIntermediateByte(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
constexpr bool IsFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
constexpr bool IsPrivateMarker(uint8_t b) { return b >= 0x3C && b <= 0x3F; }  // < = > ?

// Where text from p stops for a sink that wants no byte alone but ESC: at
// the next ESC, or at end.
inline const uint8_t* UpToEsc(const uint8_t* p, const uint8_t* end) {
    const void* esc = std::memchr(p, kEsc, static_cast<std::size_t>(end - p));
    return esc ? static_cast<const uint8_t*>(esc) : end;
}

// Where the run of parameter bytes from p ends. Art's sequences are short,
// so a word of eight bytes is looked at whole where there is one (on hosts
// that store a word's lowest byte first): a byte is a parameter byte when its
// high half is 3.
inline const uint8_t* ParameterRunEnd(const uint8_t* p, const uint8_t* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kEachByte = 0x0101010101010101ull;
        while (end - p >= 8) {
            uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            // Zero in each byte that is a parameter byte; then bit 7 set in
            // each byte that is not (the add cannot carry between bytes).
            const uint64_t off = (word & (0xF0 * kEachByte)) ^ (0x30 * kEachByte);
            const uint64_t marks = (off | ((off & (0x7F * kEachByte)) + 0x7F * kEachByte)) & (0x80 * kEachByte);
            if (marks != 0) return p + std::countr_zero(marks) / 8;
            p += 8;
        }
    }
    while (p < end && IsParameterByte(*p)) ++p;
    return p;
}

// What the tokenizer knows of the CSI sequence it is reading.
struct Csi {
    // "?", "=", ">" or "<" when the sequence starts with one, else 0.
    uint8_t marker = 0;
};

// The events a sink takes, each with the bytes it stands for, in the order
// of the input. A sink derives from SinkDefaults and overrides what it
// needs; Text is the one every sink writes, since it says where a run of
// text ends.
//
//   Text(p, end) -> q   text from p: the sink takes bytes up to (not
//                       including) the first one it wants alone or the first
//                       ESC, whichever comes first, and returns where it
//                       stopped; a byte it stops on that is not ESC comes
//                       back as Control
//   Control(b)          a byte the sink wanted alone, in text
//   Escape()            ESC: an escape opens (a lone ESC before it, if any,
//                       is left as it was)
//   EscapeFinal(b)      the byte after ESC, neither "[" nor ESC; the
//                       escape ends with it
//   CsiOpen()           the "[" after ESC
//   CsiParameters(p, n) a run of parameter bytes (a private marker first)
//   CsiIntermediate(b)  an intermediate byte
//   CsiControl(b)       a C0 control or DEL inside the sequence, which goes on
//   CsiFinal(b, csi)    the final byte; the sequence ends
//   CsiCut(b)           ESC (a new escape opens) or a byte from 80h up (text
//                       again, the byte the sink's) cuts the sequence off
//   MusicOpen(m)        the "M" of ESC "[" "M" (music read only), m where it
//                       stands in the input
//   Music(p, n)         a run of music text
//   MusicEnd()          the 0Eh that ends the music
//
// A sink may also take a CSI sequence that is whole in one input as one
// event, WholeCsi(params, n, final, csi, input_end), in place of Escape,
// CsiOpen, CsiParameters and CsiFinal; it returns false to have those four
// instead. The input is readable up to input_end, past the final byte, for
// a reader that looks at several bytes at a time.
struct SinkDefaults {
    void Control(uint8_t) {}
    void Escape() {}
    void EscapeFinal(uint8_t) {}
    void CsiOpen() {}
    void CsiParameters(const uint8_t*, std::size_t) {}
    void CsiIntermediate(uint8_t) {}
    void CsiControl(uint8_t) {}
    void CsiFinal(uint8_t, const Csi&) {}
    void CsiCut(uint8_t) {}
    void MusicOpen(const uint8_t*) {}
    void Music(const uint8_t*, std::size_t) {}
    void MusicEnd() {}
};

// A sink that only wants the cut: what follows the bytes, not what they are.
struct CutOnlySink : SinkDefaults {
    const uint8_t* Text(const uint8_t* p, const uint8_t* end) { return UpToEsc(p, end); }
};

class Tokenizer {
public:
    enum class State : uint8_t { kText, kEscape, kCsiEntry, kCsi, kMusic };

    Tokenizer() = default;
    explicit Tokenizer(bool read_music) : music_(read_music) {}

    State state() const { return state_; }
    // Inside an escape or a CSI sequence (not text, not music).
    bool InSequence() const { return state_ == State::kEscape || state_ == State::kCsiEntry || state_ == State::kCsi; }
    bool InMusic() const { return state_ == State::kMusic; }
    const Csi& csi() const { return csi_; }
    // Back to text, as at the start (a line read on its own starts so).
    void Reset() {
        state_ = State::kText;
        csi_ = Csi{};
    }

    template <typename Sink>
    void Feed(const uint8_t* p, std::size_t count, Sink& sink) {
        const uint8_t* const end = p + count;
        while (p < end) {
            switch (state_) {
            case State::kText: {
                // Text and the sequences whole in it, until something opens.
                p = sink.Text(p, end);
                if (p == end) return;
                if constexpr (requires { sink.WholeCsi(p, std::size_t{}, uint8_t{}, csi_, end); }) {
                    while (*p == kEsc && WholeCsiAt(p, end, sink)) {
                        if (p == end) return;
                        p = sink.Text(p, end);
                        if (p == end) return;
                    }
                }
                const uint8_t b = *p++;
                if (b == kEsc) {
                    state_ = State::kEscape;
                    sink.Escape();
                } else {
                    sink.Control(b);
                }
                break;
            }
            case State::kEscape: {
                const uint8_t b = *p++;
                if (b == '[') {
                    state_ = State::kCsiEntry;
                    csi_ = Csi{};
                    sink.CsiOpen();
                } else if (b == kEsc) {
                    sink.Escape();
                } else {
                    state_ = State::kText;
                    sink.EscapeFinal(b);
                }
                break;
            }
            case State::kCsiEntry:
                if (music_ && *p == 'M') {
                    state_ = State::kMusic;
                    sink.MusicOpen(p++);
                    break;
                }
                if (IsPrivateMarker(*p)) csi_.marker = *p;
                state_ = State::kCsi;
                [[fallthrough]];
            case State::kCsi: p = CsiBytes(p, end, sink); break;
            case State::kMusic: {
                const void* found = std::memchr(p, kMusicEnd, static_cast<std::size_t>(end - p));
                const uint8_t* stop = found ? static_cast<const uint8_t*>(found) : end;
                if (stop > p) sink.Music(p, static_cast<std::size_t>(stop - p));
                p = stop;
                if (p < end) {
                    ++p;
                    state_ = State::kText;
                    sink.MusicEnd();
                }
                break;
            }
            }
        }
    }

private:
    // A CSI sequence from the ESC at p that ends before end, with nothing
    // but parameter bytes before its final byte, offered whole; p moves past
    // it when the sink takes it so.
    template <typename Sink>
    bool WholeCsiAt(const uint8_t*& p, const uint8_t* end, Sink& sink) {
        const uint8_t* params = p + 2;
        if (end - p < 3 || p[1] != '[' || (music_ && *params == 'M')) return false;
        const uint8_t* q = ParameterRunEnd(params, end);
        if (q == end || !IsFinalByte(*q)) return false;
        csi_ = Csi{};
        if (IsPrivateMarker(*params)) csi_.marker = *params;
        if (!sink.WholeCsi(params, static_cast<std::size_t>(q - params), *q, csi_, end)) return false;
        p = q + 1;
        return true;
    }

    template <typename Sink>
    const uint8_t* CsiBytes(const uint8_t* p, const uint8_t* end, Sink& sink) {
        const uint8_t* q = ParameterRunEnd(p, end);
        if (q > p) {
            sink.CsiParameters(p, static_cast<std::size_t>(q - p));
            if (q == end) return q;
        }
        const uint8_t b = *q++;
        if (IsFinalByte(b)) {
            state_ = State::kText;
            sink.CsiFinal(b, csi_);
        } else if (IsIntermediateByte(b)) {
            sink.CsiIntermediate(b);
        } else if (b == kEsc) {
            state_ = State::kEscape;
            sink.CsiCut(b);
        } else if (b >= 0x80) {
            state_ = State::kText;
            sink.CsiCut(b);
        } else {
            sink.CsiControl(b);
        }
        return q;
    }

    State state_ = State::kText;
    bool music_ = false;
    Csi csi_;
};

// Where music opens in text read on its own from the start: the offset of
// the first ESC "[" "M" the tokenizer reads as an introducer, or npos.
std::size_t FindMusicIntroducer(const uint8_t* text, std::size_t count);

}  // namespace ansi
