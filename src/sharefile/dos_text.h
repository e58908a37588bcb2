// The door's one reader of DOS text files. Every text file the door reads
// (list files, pictures, the configuration and drop files, the share-aware
// files) is cut into lines here, by one set of rules: a line ends at its
// line end byte, CR, and an LF right after that CR is skipped; an LF alone
// belongs to the line; Ctrl-Z or the end of the data ends the file. A file
// yields the lines that a loop of "while not end of file: read line" gives:
// no line at all for empty data, none after a final CR.
//
// What differs between the callers are the options, and they stay with the
// caller:
// - the source: where the bytes come from and in what pieces (the
//   share-aware files read through their record's driver in 128-byte calls,
//   pictures and list files through a DOS handle in large pieces, a tool
//   from a host file);
// - the line end: CR, or LF for a set-up file written on Linux with no CR
//   (DosLineEndOf finds which);
// - how much of a line is kept: every character goes to the caller, who
//   keeps 255 of them (a String255) or the whole line.
//
// A source has Window(), the bytes read and not yet taken (it reads the next
// piece when none are left; empty at the end of the data or after a read
// error), and Take(n), which takes the first n of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "common/string255.h"
#include "platform/pc.h"

constexpr uint8_t kDosCr = 0x0D;
constexpr uint8_t kDosLf = 0x0A;
constexpr uint8_t kDosCtrlZ = 0x1A;
// Lists and pictures are read in pieces this large through their DOS handle:
// a large file takes a few dozen reads, not a thousand.
constexpr uint16_t kDosTextPieceBytes = 32768;

// No limit on the bytes a source gives but the end of its data.
constexpr std::size_t kDosTextUnlimited = SIZE_MAX;

// A file's bytes in pieces of one buffer: read_piece(buffer, capacity) gives
// the number of bytes it read, 0 at the end of the data or on a read error,
// after which it is not called again. The data also ends after `left`
// bytes: a reader gives the size the file had when it was opened, or its own
// cap, so that a file that keeps growing, a line with no CR in it or a file
// of many gigabytes stops the reading there instead of keeping it going.
template <typename ReadPiece>
struct DosTextPieces {
    uint8_t* buffer = nullptr;
    std::size_t capacity = 0;
    ReadPiece read_piece;
    std::size_t left = kDosTextUnlimited;
    std::size_t pos = 0;
    std::size_t end = 0;
    bool ended = false;

    std::span<const uint8_t> Window() {
        if (pos == end && !ended) {
            pos = 0;
            end = left == 0 ? 0 : read_piece(buffer, std::min(capacity, left));
            left -= std::min(end, left);
            ended = end == 0;
        }
        return {buffer + pos, end - pos};
    }
    void Take(std::size_t n) { pos += n; }
};

template <typename ReadPiece>
DosTextPieces<ReadPiece> MakeDosTextPieces(uint8_t* buffer, std::size_t capacity, ReadPiece read_piece,
                                           std::size_t limit_bytes = kDosTextUnlimited) {
    return DosTextPieces<ReadPiece>{buffer, capacity, read_piece, limit_bytes};
}

// Bytes already in memory as a source, at most `piece` of them in a window
// (all that are left when piece is 0), so that a file can be cut anywhere.
struct DosTextBytes {
    const uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::size_t piece = 0;
    std::size_t pos = 0;

    std::span<const uint8_t> Window() const {
        const std::size_t left = size - pos;
        return {bytes + pos, piece != 0 && left > piece ? piece : left};
    }
    void Take(std::size_t n) { pos += n; }
};

// A read_piece that reads an open DOS handle. A read error is kept in
// `error` (when given) and ends the data.
struct DosHandleRead {
    uint16_t handle = 0;
    uint16_t* error = nullptr;
    std::size_t operator()(uint8_t* into, std::size_t capacity) const;
};

// The next character without taking it; -1 when the file has ended (Ctrl-Z,
// which is never taken, or the end of the data).
template <typename Source>
int PeekDosChar(Source& source) {
    const std::span<const uint8_t> window = source.Window();
    if (window.empty() || window[0] == kDosCtrlZ) return -1;
    return window[0];
}

// Cuts the source's lines: each line's characters go to on_chars(const
// uint8_t*, std::size_t) in runs (never one by one: a picture's lines are
// long), and its end, once its line end is taken, to on_end(), which returns
// whether to go on. The result is false once the file has ended, true when
// on_end asked to stop. The Ctrl-Z is looked for once in each piece the
// source reads, so a list of many short lines costs one search a line.
template <typename Source, typename OnChars, typename OnEnd>
bool CutDosLines(Source& source, OnChars&& on_chars, OnEnd&& on_end, uint8_t line_end = kDosCr) {
    bool begun = false;  // the current line has characters
    for (;;) {
        const std::span<const uint8_t> window = source.Window();
        if (window.empty()) break;
        const uint8_t* const start = window.data();
        const uint8_t* const end = start + window.size();
        const auto* const ctrl_z = static_cast<const uint8_t*>(std::memchr(start, kDosCtrlZ, window.size()));
        const uint8_t* const text_end = ctrl_z ? ctrl_z : end;
        const uint8_t* at = start;
        bool go_on = true;
        bool lf_may_follow = false;  // the last line's CR ended the window
        while (go_on) {
            const auto* stop =
                static_cast<const uint8_t*>(std::memchr(at, line_end, static_cast<std::size_t>(text_end - at)));
            const uint8_t* const run_end = stop ? stop : text_end;
            if (run_end > at) {
                on_chars(at, static_cast<std::size_t>(run_end - at));
                begun = true;
            }
            at = run_end;
            if (!stop) break;
            ++at;
            if (line_end == kDosCr) {
                // The LF after a CR that ends the window is the next one's.
                lf_may_follow = at == end;
                if (!lf_may_follow && *at == kDosLf) ++at;
            }
            begun = false;
            go_on = on_end();
        }
        source.Take(static_cast<std::size_t>(at - start));
        if (lf_may_follow) {
            const std::span<const uint8_t> next = source.Window();
            if (!next.empty() && next[0] == kDosLf) source.Take(1);
        }
        if (!go_on) return true;
        if (ctrl_z) break;  // never taken: the file stays ended
    }
    if (begun) on_end();
    return false;
}

// Takes the next line, its characters given to on_chars as above. False,
// with nothing given, when the file has ended.
template <typename Source, typename OnChars>
bool ReadDosLine(Source& source, OnChars&& on_chars, uint8_t line_end = kDosCr) {
    bool line = false;
    CutDosLines(
        source, on_chars,
        [&] {
            line = true;
            return false;
        },
        line_end);
    return line;
}

// The same line kept as a String255: its first 255 characters.
template <typename Source>
bool ReadDosLine(Source& source, String255& line, uint8_t line_end = kDosCr) {
    line.len = 0;
    return ReadDosLine(
        source, [&](const uint8_t* run, std::size_t n) { line.Append(reinterpret_cast<const char*>(run), n); },
        line_end);
}

// Reads an open file from where it stands to its end in pieces of the
// buffer's size and gives every line, as a String255, to on_line, which
// returns false when it wants no more. A read error ends the reading as the
// end of the file does, and is the result (0 when the reading came to the
// end, or on_line wanted no more), so that a caller can tell a file cut short
// from a file read whole. No more than limit_bytes are read.
template <typename OnLine>
uint16_t ReadDosLines(uint16_t handle, uint8_t* buffer, uint16_t buffer_bytes, OnLine&& on_line,
                      std::size_t limit_bytes = kDosTextUnlimited) {
    uint16_t error = pc::dos::kOk;
    auto source = MakeDosTextPieces(buffer, buffer_bytes, DosHandleRead{handle, &error}, limit_bytes);
    String255 line;
    const bool stopped = CutDosLines(
        source, [&](const uint8_t* run, std::size_t n) { line.Append(reinterpret_cast<const char*>(run), n); },
        [&] {
            const bool more = on_line(static_cast<const String255&>(line));
            line.len = 0;
            return more;
        });
    return stopped ? pc::dos::kOk : error;
}

// The line end of a file just opened, which is then read again from its
// start: LF when the file holds no CR before its end (a Ctrl-Z or the end of
// the data) within its first megabyte, the mend for a file that a board on
// Linux wrote with LF alone; CR otherwise. The result is the DOS error code
// of a read or of the seek back, 0 when none.
uint16_t DosLineEndOf(uint16_t handle, uint8_t* buffer, uint16_t buffer_bytes, uint8_t& line_end);

// The size of a file just opened, its position left at the start: the
// bytes that a reader then reads at most, so that what is written to the
// file meanwhile is not read. A file that says it holds nothing, or whose
// size the seek cannot tell, is still read for one piece: the kernel's own
// files say so and hold text (or fail to be read, which is then seen), and
// a piece is bounded. The seek back's DOS error goes to seek_error.
std::size_t DosFileSizeAtOpen(uint16_t handle, uint16_t* seek_error = nullptr);
