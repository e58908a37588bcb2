// A list file as halvex-gallery keeps it: its lines cut by the door's own
// reader, each line's bytes kept exactly as the sysop wrote them, and the
// file written back whole through a new file renamed over the old one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct ListFileLines {
    struct Line {
        std::size_t at = 0;     // where its characters start in bytes
        std::size_t chars = 0;  // how many there are, before its line end
    };
    std::string bytes;
    std::vector<Line> lines;
    std::size_t tail_at = 0;  // the Ctrl-Z that ends the text and what follows it (bytes.size() when none)
    // The file holds LF line ends and no CR: the door reads it as one line.
    // Its lines are cut at the LFs here, as the sysop meant them, and it is
    // written back with CR LF.
    bool lf_alone = false;

    std::string_view Text(std::size_t i) const { return std::string_view(bytes).substr(lines[i].at, lines[i].chars); }
};

// Cuts the bytes into lines by the door's rules (CR ends a line, an LF
// right after it is skipped, Ctrl-Z ends the text).
ListFileLines CutListFile(std::string bytes);

// Whether the bytes hold an LF and no CR before their end (a Ctrl-Z or the
// end of the data): the door reads such a file as one line.
bool LinesEndInLfAlone(std::string_view bytes);

// The file's new bytes: every line not dropped, its characters as they
// were, then the added lines, each ended with CR LF, then the tail.
std::string JoinListFile(const ListFileLines& file, const std::vector<bool>& dropped,
                         const std::vector<std::string>& added);

// Writes the bytes to a new file in the same folder (a name starting with
// ".", which no list names) and renames it over `path`, so that a reader
// finds the old file or the new one whole, never a part. An existing file
// keeps its permissions; a link is followed to the file it names. The
// reason when it fails (nothing is left behind then), else empty.
std::string ReplaceFile(const std::string& path, std::string_view bytes);
