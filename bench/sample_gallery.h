// The sample gallery copied into a scratch directory of its own, with a
// DOOR.SYS there for a caller on COM1 at 38400 bps: what the idle
// benchmarks start their doors on. The caller removes the directory.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace bench_support {

inline std::string CopySampleGallery(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    std::string dir = mkdtemp(pattern.data());
    std::filesystem::copy(std::filesystem::path(HALVEX_SOURCE_DIR) / "examples/gallery", dir,
                          std::filesystem::copy_options::recursive);
    std::ofstream sys(std::filesystem::path(dir) / "DOOR.SYS", std::ios::binary);
    for (const char* line : {"COM1:", "38400", "8",   "1", "38400", "Y", "Y",        "Y",    "Y",  "Jane Caller",
                             "Town",  "555",   "555", "",  "50",    "1", "12/22/26", "3600", "60", "GR"})
        sys << line << "\r\n";
    return dir;
}

}  // namespace bench_support
