// A program in a tmux pane (the sysop's terminal): its own tmux server on a
// socket in a private scratch directory, so no two tests, build trees or
// left-over servers ever share one; the server is ended with the object.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch_dir.h"
#include "text.h"

namespace test_support {

inline bool TmuxAvailable() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

class TmuxServer {
public:
    TmuxServer() = default;
    ~TmuxServer() { Kill(); }
    // Ends the server and the programs in it (again: nothing happens).
    void Kill() const { std::system((Tmux() + " kill-server >/dev/null 2>&1").c_str()); }
    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;

    // Starts the shell command in a detached session named door, columns x rows.
    bool Start(const std::string& command, int columns = 80, int rows = 25) {
        return std::system((Tmux() + " new-session -d -s door -x " + std::to_string(columns) + " -y " +
                            std::to_string(rows) + " " + ShellQuoted(command))
                               .c_str()) == 0;
    }
    // The tmux command line for this server, ready for arguments.
    std::string Tmux() const { return "env -u TMUX tmux -f /dev/null -S " + dir_.Path("socket"); }
    // Runs tmux with the arguments; its standard output.
    std::string Run(const std::string& args) const { return Output(Tmux() + " " + args); }
    // The pane's text (with extra capture-pane options, e.g. -e for colours).
    std::string Capture(const std::string& extra = "") const { return Run("capture-pane -p " + extra + " -t door"); }
    // tmux key names (F10, M-d, Escape, Home).
    void Press(const std::string& key) const { std::system((Tmux() + " send-keys -t door " + key).c_str()); }
    // The text typed literally.
    void Type(const std::string& text) const { std::system((Tmux() + " send-keys -t door -l '" + text + "'").c_str()); }
    // The pane's shell process.
    std::string PanePid() const { return TrimRight(Lines(Run("display -p -t door '#{pane_pid}'") + "\n")[0]); }

private:
    ScratchDir dir_{"halvex-tmux"};
};

}  // namespace test_support
