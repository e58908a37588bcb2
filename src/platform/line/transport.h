// The host side of a caller's line, as a back-end provides it: a line value
// parsed into its kind and options, the format the UART is programmed for,
// the modem lines, and the byte interface that answers good, empty or
// closed. Each back-end's Host::OpenLine makes one of these for a UART.
//
// Only src/platform/ includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::line {

enum class Status { kGood, kEmpty, kClosed };

enum class Kind { kDevice, kFd, kStdio, kTcp, kListen };

// A parsed line value, "KIND[,OPTION]...".
struct Spec {
    std::string text;  // the value as given
    Kind kind = Kind::kDevice;
    std::string path;  // kDevice
    int fd = -1;       // kFd
    std::string host;  // kTcp, kListen
    std::string port;
    bool telnet = false;
    bool pace = false;
    bool utf8 = false;
    bool hangup = false;  // on unless given nohangup, for every kind but a device
    bool vt = false;
    bool detect = false;  // ask the caller's terminal for utf8 and vt before the first screen
};

// Parses a line value; on failure returns false with a message that says
// what is wrong with it (the caller names the variable).
bool ParseSpec(const std::string& text, Spec& spec, std::string& error);

enum class Parity { kNone, kOdd, kEven, kMark, kSpace };

// The line format the UART is programmed for.
struct Format {
    uint32_t divisor = 12;  // 115200 / divisor bits per second; 0 means 65536
    uint8_t data_bits = 8;
    Parity parity = Parity::kNone;
    bool two_stop_bits = false;  // 1.5 stop bits with 5 data bits
    // Bits per second, 0 for a divisor of 0 (too slow to mean anything).
    uint32_t BitsPerSecond() const { return divisor ? 115200u / divisor : 0u; }
    // One character on the wire: start, data, parity and stop bits, in PC
    // nanoseconds; 0 when the rate is unknown.
    uint64_t CharacterNs() const;
};

struct ModemLines {
    bool cts = true;
    bool dsr = true;
    bool ri = false;
    bool dcd = true;
};

// The host side of a line: raw bytes to and from the caller. No call ever
// blocks; each back-end kind (a descriptor, the in-memory test line)
// implements it once.
class Transport {
public:
    virtual ~Transport() = default;
    // Bytes that have arrived, up to capacity: kGood with count > 0, kEmpty
    // when none waits, kClosed when the caller is gone.
    virtual Status Receive(uint8_t* buffer, std::size_t capacity, std::size_t& count) = 0;
    // Hands bytes to the host: kGood with how many it took (fewer, or none,
    // when the host's buffer is full), kClosed when the caller is gone.
    virtual Status Send(const uint8_t* bytes, std::size_t size, std::size_t& count) = 0;
    // The modem lines as last seen (cheap: no system call).
    virtual ModemLines Modem() { return {}; }
    // Looks at the modem lines again (may cost a system call).
    virtual void RefreshModem() {}
    // Whether the host already holds the end of the line (a connection the
    // caller closed or reset, a hung-up terminal), even behind bytes not
    // yet received; looks at the modem lines again too. May cost a system
    // call.
    virtual bool EndHeld() { return false; }
    virtual void SetModemControl(bool /*dtr*/, bool /*rts*/) {}
    virtual void SetFormat(const Format& /*format*/) {}
    // Whether the host's wait should also wake when the line can take output.
    virtual void WatchWritable(bool /*on*/) {}
    // Whether the host's wait should wake when input arrives (on from the
    // start; off while the line takes no input).
    virtual void WatchReadable(bool /*on*/) {}
    // Waits up to timeout_ms for room for output (only at the end, to hand
    // the last screen over); false when none came.
    virtual bool WaitWritable(int /*timeout_ms*/) { return true; }
    // The caller is gone: stop waking the host's wait for this line.
    virtual void Unwatch() {}
    // Gives the host side back: settings restored, never hung up.
    virtual void Release() {}
    // Host time of the next thing the transport knows will happen without a
    // descriptor to wake on (the test line's scheduled bytes).
    virtual uint64_t NextEventNs() { return UINT64_MAX; }

    // Set by a transport whose input can arrive without a host wait noticing
    // (the in-memory line): the UART then looks at once.
    bool look_requested = false;
    // Set by a transport for which handing bytes over costs nothing (the
    // in-memory line): the line then hands each byte over at once.
    bool immediate_output = false;
    // Set by a transport whose Modem() changes only in RefreshModem (a
    // descriptor): the UART then reads the lines again only after a look at
    // the host, not at every modem status read.
    bool modem_changes_on_refresh = false;
};

}  // namespace pc::line
