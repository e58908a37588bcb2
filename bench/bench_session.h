// What the benchmarks that run the door's own code on the host back-end
// share: a scratch directory for their files, removed when the program
// ends, and a remote session on COM1 as a drop file and DoorInit leave it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "door/io/serial.h"
#include "door/session/session.h"
#include "platform/pc.h"

namespace bench_session {

inline std::string& ScratchDir() {
    static std::string dir;
    return dir;
}

// Makes /tmp/<prefix>-XXXXXX; the program removes it with RemoveScratchAtTheEnd.
inline const std::string& MakeScratch(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data())) ScratchDir() = pattern;
    return ScratchDir();
}

// Inside the program: the scratch directory goes with the exit procedures.
inline void RemoveScratchAtTheEnd() {
    pc::AddExitProc([] {
        std::error_code ec;
        std::filesystem::remove_all(ScratchDir(), ec);
    });
}

// An ANSI caller at 38400 bps on COM1 with all the time in the world, the
// port opened and programmed.
inline void OpenRemoteSession() {
    DoorSession.AnsiEnabled = 1;
    DoorSession.BaudRate = 38400;
    DoorSession.ComPort = 1;
    DoorSession.MinutesLeft = 32000;
    ComOpen(1);
    ComSetParams(DoorSession.BaudRate, 8, 0, 1);
}

}  // namespace bench_session
