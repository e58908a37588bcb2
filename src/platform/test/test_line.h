// The caller at the other end of a serial port on the test back-end. Every
// UART's wire is an in-memory line here; a test plays the caller through
// these calls (COM numbers 1-4). The line's options still apply: with
// HALVEX_COM1="tcp:x:1" in the test's environment the line speaks telnet,
// with ",utf8" it speaks UTF-8, as on the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc::test {

// Caller bytes that arrive now, or when the PC clock reaches at_ms
// milliseconds since boot.
void CallerSends(int com, std::string_view bytes);
void CallerSendsAt(int com, uint64_t at_ms, std::string_view bytes);
// Everything the door's line has handed to the caller so far (after the
// line's options), and the same with the record cleared.
std::string CallerReceived(int com);
std::string TakeCallerReceived(int com);

// The door's line keeps its output in a batch, as on a socket, and hands
// it over when it is due or before the machine spends host time, instead
// of byte by byte: for a test of what has reached the caller at a given
// moment. Set before the door opens the port.
void SetCallerLineBatched(int com, bool batched);

// The modem lines the door sees.
void SetCarrier(int com, bool present);
void SetCarrierAt(int com, uint64_t at_ms, bool present);
void SetCts(int com, bool on);
// The caller closes the connection (a hang-up on a socket line).
void CallerHangsUp(int com);
// The caller stops reading: the host takes only this many more bytes.
// SIZE_MAX: reading again.
void SetCallerRoom(int com, std::size_t bytes);

// What the door did to the line.
bool LineOpened(int com);  // the door accessed the port and its wire opened
int LineOpens(int com);
int LineReleases(int com);
bool Dtr(int com);
bool Rts(int com);
struct LineFormatSeen {
    uint32_t bits_per_second = 0;  // 0: divisor 0
    int data_bits = 8;
    char parity = 'N';  // N, O, E, M, S
    int stop_bits = 1;
};
LineFormatSeen LineFormat(int com);

// Opening COMn's line fails with this message (empty: opens again).
void FailLineOpen(int com, const std::string& message);

// Host descriptors that pc::HostDescriptorIsSocket reports as open sockets.
void SetHostSocket(int descriptor, bool is_socket);

}  // namespace pc::test
