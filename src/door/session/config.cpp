// STUB: replaced by the session set-up work.
#include "door/session/config.h"
#include "platform/pc.h"

void ReadDoorConfig() {}
String255 UpperString(const String255& s) {
    String255 r = s;
    for (std::size_t i = 0; i < r.size(); ++i)
        if (r[i] >= 'a' && r[i] <= 'z') r[i] = static_cast<uint8_t>(r[i] - 32);
    return r;
}
void FatalSetupError(const String255& message) {
    pc::ConWriteText(std::string(message.view()).c_str());
    pc::Halt(0);
}
