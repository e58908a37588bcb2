// The selection menu over list files (CATEGORY.DAT and the category lists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "door/string255.h"
#include "platform/pc.h"

struct ListLine {
    String255 Name;
    String255 Description;   // at most 50 characters
    int16_t Level = 0;
};

String255 SelectFromList(const String255& file_name, const String255& title);
ListLine ParseListLine(const String255& line);
bool ListFileFound(const String255& name);

// The level field: blanks first, an optional sign, then decimal digits or "$"
// and hexadecimal digits, nothing else; anything that is not such a number
// reads as 0. A number beyond the 16-bit range is held at -32768 or 32767.
int16_t ParseListLevel(std::string_view text);

constexpr std::size_t kMenuDescriptionChars = 50;
constexpr int kMenuRowsPerPage = 11;
// A list with more visible entries than this shows the first ones only, so
// that a runaway list file cannot take the door's memory.
constexpr std::size_t kMaxMenuEntries = 65535;

// The DOS text-line rules that list files are read by, fed in pieces: a line
// ends at CR and an LF right after it is skipped, an LF alone belongs to the
// line, Ctrl-Z or the end of the data ends the file, and only the first 255
// characters of a line are kept (the rest up to its CR is skipped). A file
// yields the lines that a loop of "while not end of file: read line" gives:
// no line at all for empty data, none after a final CR.
struct TextLineSplitter {
    enum class State : uint8_t { Collect, Skip, AfterCr, Ended };
    State state = State::Collect;
    String255 line;

    // Splits bytes, calling on_line(const String255&) for every line that is
    // complete. Returns false once a Ctrl-Z has ended the file. The bytes
    // between two line ends are looked at as one run (a picture is read a
    // megabyte at a time), never one by one.
    template <typename OnLine>
    bool Feed(const uint8_t* bytes, std::size_t count, OnLine&& on_line) {
        const uint8_t* at = bytes;
        const uint8_t* const end = bytes + count;
        while (at < end && state != State::Ended) {
            if (state == State::AfterCr) {
                state = State::Collect;
                if (*at == 0x0A) {
                    ++at;
                    continue;
                }
            }
            // The run up to the next CR or Ctrl-Z, or to the end of the bytes.
            const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(at, 0x0D, static_cast<std::size_t>(end - at)));
            if (!stop) stop = end;
            if (const void* eof = std::memchr(at, 0x1A, static_cast<std::size_t>(stop - at)))
                stop = static_cast<const uint8_t*>(eof);
            if (state == State::Collect) {
                line.Append(reinterpret_cast<const char*>(at), static_cast<std::size_t>(stop - at));
                if (line.len == 255) state = State::Skip;
            }
            at = stop;
            if (at == end) break;
            if (*at == 0x1A) {
                Finish(on_line);
                return false;
            }
            on_line(static_cast<const String255&>(line));   // at a CR
            line.len = 0;
            state = State::AfterCr;
            ++at;
        }
        return state != State::Ended;
    }

    // The end of the data: a line that has begun is a line.
    template <typename OnLine>
    void Finish(OnLine&& on_line) {
        if ((state == State::Collect && line.len > 0) || state == State::Skip)
            on_line(static_cast<const String255&>(line));
        line.len = 0;
        state = State::Ended;
    }
};

// Reads an open file from where it stands to its end in pieces of the
// buffer's size and gives every line, by the rules above, to on_line. A read
// error ends the reading as the end of the file does, and is the result (0
// when the reading came to the end, or on_line wanted no more), so that a
// caller can tell a file cut short from a file read whole. on_line returns
// false when it wants no more: the reading then stops after the current piece.
template <typename OnLine>
uint16_t ReadTextLines(uint16_t handle, uint8_t* buffer, uint16_t buffer_bytes, OnLine&& on_line) {
    TextLineSplitter splitter;
    bool wanted = true;
    auto take = [&](const String255& line) {
        if (wanted) wanted = on_line(line);
    };
    for (;;) {
        uint16_t got = 0;
        uint16_t error = pc::DosRead(handle, buffer, buffer_bytes, got);
        if (error != pc::dos::kOk || got == 0) {
            splitter.Finish(take);
            return error;
        }
        if (!splitter.Feed(buffer, got, take) || !wanted) return pc::dos::kOk;
    }
}
