// STUB: the UARTs and their lines; replaced by the serial line work.
#include "platform/machine.h"

namespace pc {
namespace detail {
void UartsBoot() {}
}  // namespace detail
void SetComLine(int, const std::string&) {}
bool ComLineConfigured(int) { return false; }
bool HostDescriptorIsSocket(int) { return false; }
}  // namespace pc
