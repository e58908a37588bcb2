// Where the sysop's shell starts until the DOS file services give the host
// directory of the DOS current directory: the process's own working
// directory. Weak, so that the DOS layer's definition replaces it.
#include <unistd.h>

#include <string>

#include "platform/machine.h"

namespace pc::detail {

__attribute__((weak)) std::string HostCurrentDirectory() {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer)) return buffer;
    return "/";
}

}  // namespace pc::detail
