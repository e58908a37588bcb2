// The example gallery copied to a scratch directory, and the shell command
// that runs the real door on it the way a terminal test needs: standard
// error into a file, the exit code written when it ends (renamed into place,
// so it is never read half written), then the pane stays open for reading.
// The directory is removed with the object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "wait.h"

namespace test_support {

class ScratchGallery {
public:
    // `prefix` names the scratch directory (/tmp/<prefix>-XXXXXX).
    explicit ScratchGallery(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        dir_ = pattern;
        std::filesystem::copy(std::filesystem::path(HALVEX_SOURCE_DIR) / "examples/gallery", dir_,
                              std::filesystem::copy_options::recursive);
    }
    ~ScratchGallery() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    ScratchGallery(const ScratchGallery&) = delete;
    ScratchGallery& operator=(const ScratchGallery&) = delete;

    const std::string& Dir() const { return dir_; }

    // The door started in the gallery by `env <env_words>`.
    std::string DoorCommand(const std::string& env_words) const {
        return "cd " + dir_ + " && env " + env_words + " " + HALVEX_VIEWER_BIN + " door.cfg 2>" + dir_ +
               "/stderr; echo $? >" + dir_ + "/exit.tmp; mv " + dir_ + "/exit.tmp " + dir_ + "/exit; sleep 600";
    }
    // The door's exit code once it has ended; -1 if not within the time.
    int WaitForExit(int timeout_ms = 10000) const {
        const std::filesystem::path exit_file = std::filesystem::path(dir_) / "exit";
        if (!WaitFor([&] { return std::filesystem::exists(exit_file); }, timeout_ms)) return -1;
        int code = -1;
        std::ifstream(exit_file) >> code;
        return code;
    }
    std::string Stderr() const {
        std::ifstream in(std::filesystem::path(dir_) / "stderr");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string dir_;
};

}  // namespace test_support
