// Any bytes as a drop file: each reader must return or end through a
// set-up error (exit code 0), never crash, never read past the data
// (AddressSanitizer), and leave every field within its type. The first byte
// chooses the reader; for PCBOARD.SYS the second byte says how many bytes
// of the rest (times two) form PCBOARD.SYS, the remainder being USERS.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "door/session/dropfiles.h"
#include "fuzz_setup_common.h"

namespace {

struct Reader {
    const char* file;
    void (*read)();
};
const Reader kReaders[] = {
    {"door.sys", ReadDoorSys},      {"DORINFO1.DEF", ReadDorinfo}, {"chain.txt", ReadChainTxt},
    {"CALLINFO.BBS", ReadCallinfo}, {"sfdoors.dat", ReadSfdoors},  {"HALVEX.SYS", ReadHalvexSys},
    {"DOOR32.SYS", ReadDoor32Sys},  {"PCBOARD.SYS", ReadPcboard},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Reader& reader = kReaders[data[0] % 8];
    std::size_t split = static_cast<std::size_t>(data[1]) * 2;
    data += 2;
    size -= 2;
    if (reader.read == ReadPcboard) {
        std::size_t first = split < size ? split : size;
        fuzz_setup::WriteFile("PCBOARD.SYS", data, first);
        fuzz_setup::WriteFile("USERS", data + first, size - first);
    } else {
        fuzz_setup::WriteFile(reader.file, data, size);
    }
    fuzz_setup::Boot({});
    int code = pc::test::Run([&] {
        DoorSession.DropPath = "C:\\";
        reader.read();
    });
    fuzz_setup::Check(code == 0);
    fuzz_setup::CheckSession();
    std::remove((fuzz_setup::Root() + "/" + reader.file).c_str());
    return 0;
}
