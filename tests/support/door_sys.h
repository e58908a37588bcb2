// The DOOR.SYS a board writes for a caller on COM1 (CR LF lines): the
// twenty lines every door reads, or all of them.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "text.h"

namespace test_support {

struct DoorSysCaller {
    int rate = 2400;  // the caller's connect rate
    int security = 50;
    int minutes_left = 60;
    bool ansi = true;
    bool full = false;  // the 32 lines of the long form, not the first 20
};

inline std::string DoorSysText(const DoorSysCaller& c) {
    std::vector<std::string> lines = {"COM1:",
                                      std::to_string(c.rate),
                                      "8",
                                      "1",
                                      "38400",
                                      "Y",
                                      "Y",
                                      "Y",
                                      "Y",
                                      "Jane Caller",
                                      "Springfield",
                                      "555-1234",
                                      "555-1234",
                                      "",
                                      std::to_string(c.security),
                                      "12",
                                      "12/22/26",
                                      std::to_string(c.minutes_left * 60),
                                      std::to_string(c.minutes_left),
                                      c.ansi ? "GR" : "NG"};
    if (c.full) lines.insert(lines.end(), {"24", "N", "", "", "", "", "", "", "", "", "", ""});
    return JoinLines(lines, "\r\n");
}

inline void WriteDoorSys(const std::string& path, const DoorSysCaller& c) {
    std::ofstream(path, std::ios::binary) << DoorSysText(c);
}

}  // namespace test_support
