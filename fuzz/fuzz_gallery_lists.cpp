// Any bytes as a list file that halvex-gallery keeps: written back with
// nothing dropped, every line must come out with its characters exactly as
// they were and the tail after the Ctrl-Z untouched, so that reading the
// new file gives the same lines; a dropped line goes whole and alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/gallery_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const ListFileLines file = CutListFile(bytes);
    if (file.tail_at > file.bytes.size()) std::abort();
    const ListFileLines again = CutListFile(JoinListFile(file, {}, {"NEW.ANS,New,0"}));
    if (again.lines.size() != file.lines.size() + 1) std::abort();
    for (std::size_t i = 0; i < file.lines.size(); ++i)
        if (again.Text(i) != file.Text(i)) std::abort();
    if (again.Text(file.lines.size()) != "NEW.ANS,New,0") std::abort();
    if (again.bytes.substr(again.tail_at) != file.bytes.substr(file.tail_at)) std::abort();
    if (!file.lines.empty()) {
        std::vector<bool> dropped(file.lines.size(), false);
        dropped[0] = true;
        const ListFileLines fewer = CutListFile(JoinListFile(file, dropped, {}));
        if (fewer.lines.size() != file.lines.size() - 1) std::abort();
        for (std::size_t i = 1; i < file.lines.size(); ++i)
            if (fewer.Text(i - 1) != file.Text(i)) std::abort();
    }
    return 0;
}
