// One of the door's tools (halvex-render, halvex-check) run as a process on
// its words and standard input, its output collected into files so that a
// large output cannot block it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "door_launch.h"
#include "scratch_dir.h"

namespace test_support {

struct Result {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the program with the words, feeding input on its standard input,
// with the variables added to its environment, in the working directory cwd
// (empty: the test's own).
inline Result RunTool(const std::string& program, const std::vector<std::string>& words, const std::string& input = "",
                      const std::map<std::string, std::string>& env = {}, const std::string& cwd = "") {
    const ScratchDir dir("halvex-tool");
    const int in = open(dir.Write("stdin", input).c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(dir.Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    DoorLaunch launch;
    launch.program = program;
    launch.args = words;
    launch.env = env;
    launch.cwd = cwd;
    launch.stdin_fd = in;
    launch.stdout_fd = out;
    Result r;
    {
        DoorProcess tool(launch, dir.Path("stderr"));
        close(in);
        close(out);
        r.exit_code = tool.Wait(20000);
    }
    r.out = dir.Read("stdout");
    r.err = dir.Read("stderr");
    return r;
}

inline Result Render(const std::vector<std::string>& words, const std::string& input = "",
                     const std::map<std::string, std::string>& env = {}) {
    return RunTool(HALVEX_RENDER_BIN, words, input, env);
}

}  // namespace test_support
