// The real halvex-viewer started the ways today's boards start a door: the
// descriptors a board hands over (a pseudo-terminal on 0/1, a loopback TCP
// socket at some descriptor number, /dev/null), a drop file in a node
// directory, a wrapper environment. The test plays the board, the caller on
// each line, and the sysop at an optional terminal of its own.
//
// Every line end the test holds is drained by a thread of its own, so the
// door never blocks writing, and waits are for a condition with a deadline.
#pragma once

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "support/door_launch.h"
#include "support/line_end.h"
#include "support/loopback.h"
#include "support/pty.h"
#include "support/scratch_dir.h"

namespace boards {

using Door = test_support::DoorProcess;
using Peer = test_support::LineEnd;
using Pty = test_support::Pty;
using Start = test_support::DoorLaunch;
using test_support::ReadFile;

// A connected TCP pair on the loopback interface, as a board makes one for
// a socket door: the door's end and the caller's, kept from children.
inline bool LoopbackPair(int& door_end, int& caller_end) {
    return test_support::LoopbackPair(door_end, caller_end, /*close_on_exec=*/true);
}

// A scratch board: the gallery (the door's working directory) and a node
// directory for the drop file, removed with the test.
class Scratch {
public:
    Scratch() {
        dir_.Mkdir("gallery");
        dir_.Mkdir("node1");
    }

    std::string Root() const { return dir_.root(); }
    std::string Gallery() const { return dir_.Path("gallery"); }
    std::string Node() const { return dir_.Path("node1"); }

    void Write(const std::string& path, const std::string& bytes) const { dir_.Write(path, bytes); }
    // A gallery of one category with one picture (art/pic.ans).
    void TinyGallery(const std::string& picture) const {
        Write("gallery/CATEGORY.DAT", "PICS.LST,Pictures,0\r\n");
        Write("gallery/pics.lst", "ART\\PIC.ANS,The picture,0\r\n");
        Write("gallery/art/pic.ans", picture);
    }
    // The door's configuration in the node directory, as the guide's
    // wrappers write it.
    std::string Config(const std::string& type) const {
        Write("node1/halvex.cfg", type + "\r\n" + Node() + "/\r\nHalvex BBS\r\n-\r\n0\r\n");
        return Node() + "/halvex.cfg";
    }

private:
    test_support::ScratchDir dir_{"halvex-e2e-boards"};
};

// The door as a board starts it for a caller: in the gallery, with the
// board's configuration for `type`.
inline Start GalleryStart(const Scratch& board, const std::string& type) {
    Start start;
    start.cwd = board.Gallery();
    start.args = {board.Config(type)};
    return start;
}

// CP437 text (no escape sequences in it) as a UTF-8 terminal shows it:
// every byte from 80h, and the control range's glyphs 01h-06h, 0Bh, 0Eh-1Ah
// and 1Ch-1Fh, through the table of src/platform/cp437.h; ASCII and the
// controls a terminal acts on stay.
inline std::string Glyphs(const std::string& cp437) {
    static const std::string kControls("\x00\x07\x08\x09\x0A\x0C\x0D\x1B", 8);
    std::string out;
    for (char c : cp437) {
        uint8_t b = static_cast<uint8_t>(c);
        if ((b >= 0x20 && b < 0x80) || kControls.find(c) != std::string::npos) {
            out += c;
            continue;
        }
        char bytes[4] = {};
        std::size_t n = EncodeUtf8(Cp437ToUnicode[b], bytes);
        out.append(bytes, n);
    }
    return out;
}

// The bytes as a caller on a `vt` line receives them: every clear screen
// followed by a cursor home.
inline std::string VtHomes(const std::string& bytes) {
    std::string out;
    for (std::size_t at = 0;;) {
        std::size_t clear = bytes.find("\x1b[2J", at);
        if (clear == std::string::npos) return out + bytes.substr(at);
        out += bytes.substr(at, clear + 4 - at) + "\x1b[H";
        at = clear + 4;
    }
}

// The UTF-8 of one code point.
inline std::string Utf8Of(char32_t code_point) {
    char bytes[4] = {};
    std::size_t n = EncodeUtf8(code_point, bytes);
    return std::string(bytes, n);
}

// The sysop's keys as an xterm sends them.
inline const std::string kF9 = "\x1b[20~";
inline const std::string kF10 = "\x1b[21~";

// A telnet client's view of what came: the text with every command (IAC
// and its option, or a whole subnegotiation) taken out and IAC IAC as one
// 255.
inline std::string WithoutTelnet(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b != 0xFF || i + 1 >= bytes.size()) {
            out += bytes[i];
            continue;
        }
        uint8_t command = static_cast<uint8_t>(bytes[++i]);
        if (command == 0xFF) {
            out += bytes[i];
        } else if (command >= 0xFB && command <= 0xFE) {
            ++i;  // WILL, WONT, DO, DONT and the option
        } else if (command == 0xFA) {
            while (i + 1 < bytes.size() && !(static_cast<uint8_t>(bytes[i]) == 0xFF && bytes[i + 1] == '\xF0')) ++i;
            ++i;
        }
    }
    return out;
}

// The descriptor a SocketDoor's door gets its socket at.
constexpr int kSocketFd = 7;

// The door started for the caller in the board's DOOR.SYS, whose loopback
// socket it gets at descriptor 7 with these line options; the test is that
// caller.
struct SocketDoor {
    int door_end = -1, caller_end = -1;
    const bool connected = boards::LoopbackPair(door_end, caller_end);
    Peer caller{caller_end};
    Door door;

    SocketDoor(const Scratch& board, const std::string& options, std::map<std::string, std::string> env = {})
        : door(Started(board, options, std::move(env)), board.Root() + "/stderr") {
        close(door_end);
    }
    // Runs while the members above it are made, before the door starts.
    Start Started(const Scratch& board, const std::string& options, std::map<std::string, std::string> env) const {
        board.Write("node1/DOOR.SYS",
                    ReadFile(std::string(HALVEX_SOURCE_DIR) + "/tests/door/session/fixtures/synchronet/DOOR.SYS"));
        Start start = GalleryStart(board, "GAP");
        start.handed = {{door_end, kSocketFd}};
        start.env = std::move(env);
        start.env["HALVEX_COM1"] = "fd:" + std::to_string(kSocketFd) + "," + options;
        return start;
    }
};

}  // namespace boards
