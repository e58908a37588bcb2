/*
 * Turns a list file's bytes into line positions, builds the new bytes from them, and puts those on
 * disk under the old name. CutListFile records offsets into the bytes it keeps, and JoinListFile
 * copies from those offsets, so the bytes must not change between the two calls. ReplaceFile knows
 * nothing of lines and writes whatever bytes it is given.
 */
#include "tools/gallery_lists.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "sharefile/dos_text.h"

bool LinesEndInLfAlone(std::string_view bytes) {
    // With no Ctrl-Z, find gives npos and substr keeps everything; a CR after a Ctrl-Z does not
    // count.
    bytes = bytes.substr(0, bytes.find('\x1a'));
    return bytes.find('\r') == std::string_view::npos && bytes.find('\n') != std::string_view::npos;
}

ListFileLines CutListFile(std::string bytes) {
    ListFileLines file;
    file.bytes = std::move(bytes);
    file.lf_alone = LinesEndInLfAlone(file.bytes);
    const uint8_t line_end = file.lf_alone ? kDosLf : kDosCr;
    const auto* base = reinterpret_cast<const uint8_t*>(file.bytes.data());
    DosTextBytes source{base, file.bytes.size()};
    std::size_t next = 0;  // where the next line starts
    ListFileLines::Line line{0, 0};
    bool begun = false;
    CutDosLines(
        source,
        [&](const uint8_t* run, std::size_t n) {
            // A line may arrive in several runs: the first fixes its start, the rest only add
            // length.
            if (!begun) line.at = static_cast<std::size_t>(run - base);
            begun = true;
            line.chars += n;
        },
        [&] {
            // An empty line may bring no run, so its start is where the last line end stopped. In
            // "A\r\n\r\nB" the lines start at 0, 3 and 5.
            if (!begun) line.at = next;
            file.lines.push_back(line);
            // The line end the reader took: the CR (or LF) and an LF right
            // after a CR.
            std::size_t end = line.at + line.chars;
            if (end < file.bytes.size() && file.bytes[end] == static_cast<char>(line_end)) {
                ++end;
                if (line_end == kDosCr && end < file.bytes.size() && file.bytes[end] == '\n') ++end;
            }
            next = end;
            line = {next, 0};
            begun = false;
            return true;
        },
        line_end);
    file.tail_at = next;
    return file;
}

std::string JoinListFile(const ListFileLines& file, const std::vector<bool>& dropped,
                         const std::vector<std::string>& added) {
    std::string out;
    out.reserve(file.bytes.size() + added.size() * 64);
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        // A dropped vector shorter than the lines keeps the rest.
        if (i < dropped.size() && dropped[i]) continue;
        out += file.Text(i);
        out += "\r\n";
    }
    for (const std::string& line : added) {
        out += line;
        out += "\r\n";
    }
    // The tail goes last, so added lines stay before any Ctrl-Z and are still read as text.
    out.append(file.bytes, file.tail_at);
    return out;
}

std::string ReplaceFile(const std::string& path, std::string_view bytes) {
    std::string target = path;
    char resolved[PATH_MAX];
    struct stat old {};
    const bool exists = stat(path.c_str(), &old) == 0;
    // Renaming over the unresolved path would replace a link itself.
    if (exists && realpath(path.c_str(), resolved)) target = resolved;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // Same folder, because rename cannot cross file systems.
    std::string temp = folder + "/." + name + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return "cannot make a new file in " + folder + ": " + std::strerror(errno);
    auto fail = [&](const char* what) {
        // The reason is built first, since close and unlink may change errno.
        const std::string why = std::string(what) + " " + temp + ": " + std::strerror(errno);
        close(fd);
        unlink(temp.c_str());
        return why;
    };
    std::size_t done = 0;
    // write may take only part of the bytes.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write");
        done += static_cast<std::size_t>(n);
    }
    mode_t mode = 0;
    // mkstemp makes the file private to its owner, so the mode is set explicitly; for a new file,
    // mask 022 gives 0644.
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) return fail("cannot set the permissions of");
    // Flushed before the rename, so the name does not reach unwritten data.
    if (fsync(fd) != 0) return fail("cannot write");
    if (close(fd) != 0) {
        const std::string why = "cannot write " + temp + ": " + std::strerror(errno);
        unlink(temp.c_str());
        return why;
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        const std::string why = "cannot put the new file in place of " + target + ": " + std::strerror(errno);
        unlink(temp.c_str());
        return why;
    }
    return {};
}
