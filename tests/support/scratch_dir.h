// A scratch directory of a test's own, /tmp/<prefix>-XXXXXX, so that no two
// tests, build trees or parallel runs ever share one; it is removed with the
// object, read-only files and directories in it too.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "halvex-test") {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            // Without a directory of its own a test would write, and remove,
            // somebody else's files: it stops here instead.
            std::perror(pattern.c_str());
            std::abort();
        }
        root_ = pattern;
    }
    ~ScratchDir() {
        // A child forked by the test that ends through exit() leaves the
        // directory to the test.
        if (getpid() != owner_) return;
        namespace fs = std::filesystem;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    // Writes the bytes exactly (no line-end translation), making the
    // directories on the way; the file's path.
    std::string Write(const std::string& relative, const std::string& bytes) const {
        const std::string path = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string Mkdir(const std::string& relative) const {
        const std::string path = Path(relative);
        std::filesystem::create_directories(path);
        return path;
    }
    // The file's bytes; empty when it cannot be read.
    std::string Read(const std::string& relative) const { return ReadFile(Path(relative)); }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(Path(relative)); }
    // Copies a tree (the example gallery, say) into the directory.
    void CopyIn(const std::string& from, const std::string& relative = "") const {
        std::filesystem::copy(from, relative.empty() ? root_ : Mkdir(relative),
                              std::filesystem::copy_options::recursive);
    }

private:
    std::string root_;
    pid_t owner_ = getpid();
};

}  // namespace test_support
