// The serial port driver: interrupt-driven reception into a 1024-byte ring,
// polled transmission with CTS and XON/XOFF flow control.
//
// Two choices of the driver's own:
// - A byte that arrives while 1023 bytes wait unread is dropped (and the
//   bytes already in the ring are kept), so an overflow never makes the ring
//   read as empty. It still ends an XOFF pause, as any other byte does.
// - In a remote session whose port number is outside 1-4 the port stays
//   closed; sending then sends nothing, nothing is ever received, and the
//   carrier counts as present, and no I/O port is touched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/string255.h"
#include "platform/pc.h"

constexpr uint16_t SendTickBudget = 2160;
constexpr int RxRingSize = 1024;

// The driver's state. The receive handler writes RxTail and XoffReceived
// and the main program reads them, so those are volatile.
struct SerialDriverState {
    bool PortOpen = false;
    uint16_t PortBase = 0;
    uint16_t PortVector = 0;
    pc::InterruptHandler SavedPortVector = nullptr;
    uint8_t RxRing[RxRingSize] = {};
    volatile uint16_t RxHead = 0;
    volatile uint16_t RxTail = 0;
    bool CtsFlowControl = true;
    bool XonXoffFlowControl = true;
    volatile bool XoffReceived = false;
};
extern SerialDriverState SerialDriver;

void ComOpen(int16_t port);
void ComClose();
void ComSetParams(int32_t rate, int16_t data_bits, int16_t parity, int16_t stop_bits);
void ComSetBaud(int32_t rate);
void ComSetLineControl(int16_t data_bits, int16_t parity, int16_t stop_bits);
void ComSetFifo(int16_t level);
void ComSendChar(uint8_t b);
void ComSendString(const String255& s);
// The same for a run of any length: a picture's line read whole can be far
// longer than a String255.
void ComSendBytes(const uint8_t* bytes, std::size_t count);
// ComSendBytes that stops, before its next byte (or the next piece on a line
// that takes runs), once a byte from the caller has come into the receive
// ring since it began; returns how many it sent. On a paced line each byte
// waits for the transmitter, so a key the caller presses meanwhile is seen
// within a character's time.
std::size_t ComSendBytesUntilReceived(const uint8_t* bytes, std::size_t count);
bool ComCharReady();
uint8_t ComReadChar();
// The receive ring looked into without taking anything: how many bytes
// wait, the byte offset places behind the next one ComReadChar gives
// (offset below ComBytesWaiting()), and the byte taken from the ring last.
uint16_t ComBytesWaiting();
uint8_t ComPeekChar(uint16_t offset);
uint8_t ComLastReadChar();
bool CarrierDetected();
void ComReceiveHandler();
