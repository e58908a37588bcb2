// Any bytes from a caller into the door's key wait: whether they come in one
// read or a byte at a time a millisecond apart, the waits return the same
// keys, and those are the caller's bytes with each cursor key folded (Up 8,
// Down 2, Left and Right nothing), PgUp, PgDn, Home and End in each of their
// forms nothing, each LF right after a CR dropped and every other LF an
// Enter (CR), all else kept in order: nothing the caller typed is lost or made up. XON and
// XOFF are left out: they belong to the serial driver's flow control and
// never reach a wait. The sysop's F9, long after the last byte, ends the
// door.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/io/input.h"
#include "fuzz_remote_door.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "platform/test/test_line.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

using fuzz_remote::BootRemoteDoor;
using fuzz_remote::kCom;
constexpr uint8_t kF9 = 0x43;
constexpr uint64_t kFirstByteMs = 10;
constexpr uint64_t kQuietAfterMs = 1000;
// Fewer than the receive ring holds, so no byte is ever dropped for room.
constexpr std::size_t kMostBytes = 900;

// The keys every wait returned until F9 ended the door.
std::vector<uint8_t> KeysRead(const std::string& bytes, bool bytewise) {
    BootRemoteDoor();
    uint64_t last_ms = kFirstByteMs;
    if (bytewise) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            last_ms = kFirstByteMs + i;
            pc::test::CallerSendsAt(kCom, last_ms, bytes.substr(i, 1));
        }
    } else {
        pc::test::CallerSendsAt(kCom, kFirstByteMs, bytes);
    }
    pc::test::PushKeyAt(last_ms + kQuietAfterMs, 0, kF9);
    std::vector<uint8_t> keys;
    const int code = pc::test::Run([&] {
        for (;;) keys.push_back(DoorReadKey());
    });
    Check(code == 0);
    return keys;
}

// What a key sends after its ESC, and the key the wait makes of it (0: none).
struct Folded {
    std::string after_esc;
    uint8_t key;
};
const Folded kFolded[] = {{"[A", '8'}, {"OA", '8'}, {"[B", '2'}, {"OB", '2'}, {"[C", 0},  {"OC", 0},
                          {"[D", 0},   {"OD", 0},   {"[5~", 0},  {"[6~", 0},  {"[H", 0},  {"[1~", 0},
                          {"[7~", 0},  {"OH", 0},   {"[F", 0},   {"[4~", 0},  {"[8~", 0}, {"OF", 0}};

// The keys the caller meant, from the bytes as they were sent.
std::vector<uint8_t> Meant(const std::string& bytes) {
    std::vector<uint8_t> keys;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b == '\n') {
            if (i == 0 || bytes[i - 1] != '\r') keys.push_back('\r');
            continue;
        }
        const Folded* folded = nullptr;
        if (b == 0x1B)
            for (const Folded& f : kFolded)
                if (bytes.compare(i + 1, f.after_esc.size(), f.after_esc) == 0) folded = &f;
        if (folded == nullptr) {
            keys.push_back(b);
            continue;
        }
        if (folded->key != 0) keys.push_back(folded->key);
        i += folded->after_esc.size();
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size && bytes.size() < kMostBytes; ++i)
        if (data[i] != 0x11 && data[i] != 0x13) bytes += static_cast<char>(data[i]);
    const std::vector<uint8_t> at_once = KeysRead(bytes, /*bytewise=*/false);
    Check(at_once == Meant(bytes));
    Check(KeysRead(bytes, /*bytewise=*/true) == at_once);
    return 0;
}
