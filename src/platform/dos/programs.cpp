// The program's side of DOS: its environment, running another program
// (function 4Bh), and the multiplex check for SHARE.
#include <string>

#include "platform/machine.h"

namespace pc {

std::string DosGetEnv(const std::string& name) { return detail::CurrentHost().GetEnv(name); }

uint16_t DosExec(const std::string& program, const std::string& command_tail) {
    detail::HandOverToHost();
    return detail::CurrentHost().RunProgram(program, command_tail);
}

// HALVEX_SHARE=off (in any case) unloads SHARE; anything else, unset
// included, leaves it loaded.
bool ShareLoaded() {
    std::string value = detail::CurrentHost().GetEnv("HALVEX_SHARE");
    for (char& c : value) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return value != "off";
}

}  // namespace pc
