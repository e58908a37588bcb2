// One of the door's tools (halvex-render, halvex-check) run as a process on
// its words and standard input, its output collected into files so that a
// large output cannot block it.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "process.h"

namespace test_support {

namespace fs = std::filesystem;

struct Result {
    int exit_code = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the program with the words, feeding input on its standard input,
// with the variables added to its environment, in the working directory cwd
// (empty: the test's own).
inline Result RunTool(const std::string& program, const std::vector<std::string>& words, const std::string& input = "",
                      const std::map<std::string, std::string>& env = {}, const std::string& cwd = "") {
    fs::path dir = fs::temp_directory_path() / ("halvex_tool_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path in_path = dir / "stdin", out_path = dir / "stdout", err_path = dir / "stderr";
    std::ofstream(in_path, std::ios::binary) << input;
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        std::string bin = program;
        argv.push_back(bin.data());
        std::vector<std::string> copy = words;
        for (std::string& w : copy) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    int status = test_support::WaitOrKill(pid, 20000);
    Result r;
    r.exit_code = test_support::ExitCodeOf(status);
    r.out = ReadFile(out_path);
    r.err = ReadFile(err_path);
    fs::remove_all(dir);
    return r;
}

inline Result Render(const std::vector<std::string>& words, const std::string& input = "",
                     const std::map<std::string, std::string>& env = {}) {
    return RunTool(HALVEX_RENDER_BIN, words, input, env);
}

}  // namespace test_support
