// The DOS text-line rules that list files and pictures are read by, fed in
// pieces: a line ends at CR and an LF right after it is skipped, an LF alone
// belongs to the line, Ctrl-Z or the end of the data ends the file. A file
// yields the lines that a loop of "while not end of file: read line" gives:
// no line at all for empty data, none after a final CR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/string255.h"
#include "platform/pc.h"

// The rules without a store: each line's characters are handed on in runs
// (on_chars(const uint8_t*, std::size_t)) and its end is told (on_end()), so
// the reader decides how much of a line it keeps.
struct TextLineCutter {
    enum class State : uint8_t { InLine, AfterCr, Ended };
    State state = State::InLine;
    std::size_t line_chars = 0;   // characters of the current line so far

    // Returns false once a Ctrl-Z has ended the file. The bytes between two
    // line ends are looked at as one run (a picture is read in large pieces),
    // never one by one.
    template <typename OnChars, typename OnEnd>
    bool Feed(const uint8_t* bytes, std::size_t count, OnChars&& on_chars, OnEnd&& on_end) {
        const uint8_t* at = bytes;
        const uint8_t* const end = bytes + count;
        // Where the file ends in these bytes (a Ctrl-Z), looked for once: the
        // lines before it need only look for their CR.
        const uint8_t* eof = static_cast<const uint8_t*>(std::memchr(at, 0x1A, count));
        const uint8_t* const text_end = eof ? eof : end;
        while (at < end && state != State::Ended) {
            if (state == State::AfterCr) {
                state = State::InLine;
                if (*at == 0x0A) {
                    ++at;
                    continue;
                }
            }
            // The run up to the next CR or Ctrl-Z, or to the end of the bytes.
            const uint8_t* stop =
                static_cast<const uint8_t*>(std::memchr(at, 0x0D, static_cast<std::size_t>(text_end - at)));
            if (!stop) stop = text_end;
            if (stop > at) {
                on_chars(at, static_cast<std::size_t>(stop - at));
                line_chars += static_cast<std::size_t>(stop - at);
            }
            at = stop;
            if (at == end) break;
            if (*at == 0x1A) {
                Finish(on_end);
                return false;
            }
            on_end();   // at a CR
            line_chars = 0;
            state = State::AfterCr;
            ++at;
        }
        return state != State::Ended;
    }

    // The end of the data: a line that has begun is a line.
    template <typename OnEnd>
    void Finish(OnEnd&& on_end) {
        if (state == State::InLine && line_chars > 0) on_end();
        line_chars = 0;
        state = State::Ended;
    }
};

// The same rules for the door's own text files, whose lines are String255:
// only the first 255 characters of a line are kept (the rest up to its CR is
// skipped). on_line(const String255&) gets every line that is complete.
struct TextLineSplitter {
    TextLineCutter cutter;
    String255 line;

    template <typename OnLine>
    bool Feed(const uint8_t* bytes, std::size_t count, OnLine&& on_line) {
        return cutter.Feed(
            bytes, count, [this](const uint8_t* run, std::size_t n) { line.Append(reinterpret_cast<const char*>(run), n); },
            [&] { Deliver(on_line); });
    }

    template <typename OnLine>
    void Finish(OnLine&& on_line) {
        cutter.Finish([&] { Deliver(on_line); });
    }

private:
    template <typename OnLine>
    void Deliver(OnLine& on_line) {
        on_line(static_cast<const String255&>(line));
        line.len = 0;
    }
};

// Reads an open file from where it stands to its end in pieces of the
// buffer's size and gives every line, by the rules above, to on_line as a
// String255. A read error ends the reading as the end of the file does, and
// is the result (0 when the reading came to the end, or on_line wanted no
// more), so that a caller can tell a file cut short from a file read whole.
// on_line returns false when it wants no more: the reading then stops after
// the current piece.
template <typename OnLine>
uint16_t ReadTextLines(uint16_t handle, uint8_t* buffer, uint16_t buffer_bytes, OnLine&& on_line) {
    TextLineSplitter splitter;
    bool wanted = true;
    auto take = [&](const String255& line) {
        if (wanted) wanted = on_line(line);
    };
    for (;;) {
        uint16_t got = 0;
        const uint16_t error = pc::DosRead(handle, buffer, buffer_bytes, got);
        if (error != pc::dos::kOk || got == 0) {
            splitter.Finish(take);
            return error;
        }
        if (!splitter.Feed(buffer, got, take) || !wanted) return pc::dos::kOk;
    }
}
