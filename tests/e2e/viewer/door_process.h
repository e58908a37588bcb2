// The real halvex-viewer started as a board starts a socket door: a gallery
// directory as its working directory, a DOOR.SYS in a node directory, and the
// caller's connected TCP socket handed over as descriptor 3 (fd:3). The test
// plays the caller on the other end of that loopback connection.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/door_launch.h"
#include "support/door_sys.h"
#include "support/line_end.h"
#include "support/loopback.h"
#include "support/scratch_dir.h"
#include "support/text.h"
#include "support/wait.h"

namespace e2e {

using test_support::LoopbackPair;
using test_support::NowMs;

// A scratch directory: the gallery (the door's working directory) and the
// node directory with the drop file.
class Board {
public:
    Board() {
        dir_.Mkdir("gallery");
        dir_.Mkdir("node1");
    }

    std::string Gallery() const { return dir_.Path("gallery"); }
    std::string Node() const { return dir_.Path("node1"); }
    std::string Root() const { return dir_.root(); }

    void Write(const std::string& path_in_gallery, const std::string& bytes) const {
        dir_.Write("gallery/" + path_in_gallery, bytes);
    }
    void WriteLines(const std::string& path_in_gallery, const std::vector<std::string>& lines) const {
        Write(path_in_gallery, test_support::JoinLines(lines, "\r\n"));
    }

    // door.cfg in the gallery (type GAP, the node directory) and the DOOR.SYS
    // a board writes for a telnet caller on COM1 at a nominal 38400.
    void WriteDoorSys(int security, bool ansi, int minutes = 60, int rate = 38400) const {
        Write("door.cfg", "GAP\r\n" + Node() + "/\r\nHalvex Test BBS\r\nline four\r\n0\r\n");
        test_support::WriteDoorSys(
            Node() + "/DOOR.SYS",
            {.rate = rate, .security = security, .minutes_left = minutes, .ansi = ansi, .full = true});
    }

private:
    test_support::ScratchDir dir_{"halvex-e2e-viewer"};
};

// The door in the board's gallery with the caller's socket as descriptor 3
// (HALVEX_COM1=fd:3,<line_options>); `env` is added to its environment. The
// test plays the caller: it types, and reads what came piece by piece (the
// takes of LineEnd).
class Door {
public:
    Door(const Board& board, const std::string& line_options = "raw",
         const std::map<std::string, std::string>& env = {})
        : process_(Launch(board, line_options, env), board.Root() + "/stderr"), caller_(line_.caller) {
        line_.caller = -1;  // the caller's end is caller_'s now
        if (line_.door >= 0) close(line_.door);
        line_.door = -1;
    }
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    bool Started() const { return process_.Started() && caller_.fd() >= 0; }
    int Wait(int timeout_ms = 20000) { return process_.Wait(timeout_ms); }
    std::string Stderr() const { return process_.Stderr(); }

    void Send(const std::string& keys) { caller_.Send(keys); }
    std::string Take(std::size_t count, int timeout_ms = 5000) { return caller_.Take(count, timeout_ms); }
    std::string TakeThrough(const std::string& text, int timeout_ms = 20000) {
        return caller_.TakeThrough(text, timeout_ms);
    }
    std::string TakeRest(int timeout_ms = 5000) { return caller_.TakeRest(timeout_ms); }

private:
    struct Pair {
        int door = -1, caller = -1;
        Pair() { LoopbackPair(door, caller, /*close_on_exec=*/true); }
    };
    test_support::DoorLaunch Launch(const Board& board, const std::string& line_options,
                                    const std::map<std::string, std::string>& env) const {
        test_support::DoorLaunch launch;
        launch.cwd = board.Gallery();
        launch.args = {"door.cfg"};
        launch.env = env;
        launch.env.emplace("HALVEX_COM1", "fd:3," + line_options);
        if (line_.door >= 0) launch.handed = {{line_.door, 3}};
        return launch;
    }

    // In this order: the connection is made before the door starts.
    Pair line_;
    test_support::DoorProcess process_;
    test_support::LineEnd caller_;
};

}  // namespace e2e
