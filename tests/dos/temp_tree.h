// A temporary directory tree for file tests, removed at the end.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempTree {
public:
    TempTree() {
        char pattern[] = "/tmp/halvex-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        root_ = made ? made : "/tmp";
    }
    ~TempTree() {
        std::error_code ec;
        // Read-only files and directories in the tree must not stop the clean-up.
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    // Writes the bytes exactly (no line-end translation), making directories.
    std::string Write(const std::string& relative, const std::string& bytes) const {
        std::string path = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string Mkdir(const std::string& relative) const {
        std::string path = Path(relative);
        std::filesystem::create_directories(path);
        return path;
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(Path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string root_;
};

// Lines joined with a line end: "\r\n" as DOS boards write them, "\n" as
// boards on Linux do.
inline std::string JoinLines(std::initializer_list<std::string> lines, const std::string& end) {
    std::string out;
    for (const auto& line : lines) out += line + end;
    return out;
}
