// Shared by the set-up fuzz targets: a private directory that every DOS
// drive letter points into, so no input can make a reader leave it, and the
// checks on the session record after a reader ran.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "door/session/session.h"
#include "platform/test/test_backend.h"
#include "viewer/door_state.h"

namespace fuzz_setup {

inline bool detail_booted = false;

inline void Check(bool ok) {
    if (!ok) std::abort();
}

inline const std::string& Root() {
    static std::string root = [] {
        char pattern[] = "/tmp/halvex-fuzz-setup-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return root;
}

inline void WriteFile(const std::string& name, const uint8_t* data, std::size_t size) {
    std::ofstream out(Root() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A set-up error ends the program with the configuration file still open,
// as DOS would close it at the program's end: here the next run is the same
// process, so its handles are closed by hand.
inline void CloseAllHandles() {
    for (uint16_t handle = 5; handle < 255; ++handle) pc::DosClose(handle);
}

inline void Boot(const std::vector<std::string>& words, const std::string& keys = "") {
    if (detail_booted) CloseAllHandles();
    detail_booted = true;
    pc::test::Options options;
    options.args = {"halvex-viewer"};
    for (const auto& w : words) options.args.push_back(w);
    for (char letter = 'A'; letter <= 'Z'; ++letter) options.env[std::string("HALVEX_DRIVE_") + letter] = Root();
    pc::test::Boot(options);
    ResetDoorState();
    if (!keys.empty()) pc::test::PushKeys(keys);
}

// Every field holds a value of its type, and the console got at most the
// set-up messages (a few short lines), never a flood.
inline void CheckSession() {
    Check(DoorSession.AnsiEnabled == 0 || DoorSession.AnsiEnabled == 1);
    Check(DoorSession.VideoSegment == 0xB800);
    Check(DoorSession.FirstName.empty());
    Check(pc::test::PlainOutput().size() < 2048);
}

}  // namespace fuzz_setup
