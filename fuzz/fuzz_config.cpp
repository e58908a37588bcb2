// Any bytes as the door's configuration file: ReadDoorConfig must end
// normally or through a set-up error (exit code 0), never crash, never read
// past the data (AddressSanitizer), and leave every field within its type.
// The first byte chooses a local logon (bit 0) and which drop file of the
// same bytes sits in the drop directory (bits 1-3), so the readers behind
// each BBS type are reached too.
#include <cstddef>
#include <cstdint>

#include "door/session/config.h"
#include "fuzz_setup_common.h"

namespace {
const char* const kDropNames[] = {"DOOR.SYS",    "DORINFO1.DEF", "CHAIN.TXT",  "CALLINFO.BBS",
                                  "SFDOORS.DAT", "HALVEX.SYS",   "DOOR32.SYS", "PCBOARD.SYS"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    ++data;
    --size;
    fuzz_setup::WriteFile("door.cfg", data, size);
    // The drop directory the configuration most likely names: the drive's root.
    fuzz_setup::WriteFile(kDropNames[(mode >> 1) & 7], data, size);
    fuzz_setup::WriteFile("USERS", data, size);
    bool local = mode & 1;
    fuzz_setup::Boot(
        local ? std::vector<std::string>{"C:\\door.cfg", "LOCAL"} : std::vector<std::string>{"C:\\door.cfg"},
        local ? "fuzz\r" : "");
    int code = pc::test::Run(ReadDoorConfig);
    fuzz_setup::Check(code == 0);
    fuzz_setup::Check(DoorSession.DropPath.size() <= 255);
    if (local && !pc::test::PlainOutput().empty()) {
        // A local logon that got past the file has the typed name.
        if (pc::test::PlainOutput().find("Please enter") != std::string::npos)
            fuzz_setup::Check(DoorSession.UserName == "fuzz");
    }
    fuzz_setup::CheckSession();
    return 0;
}
