// The serial port driver: interrupt-driven reception into a 1024-byte ring,
// polled transmission with CTS and XON/XOFF flow control.
#pragma once

#include <cstdint>

#include "door/string255.h"

constexpr uint16_t SendTickBudget = 2160;
constexpr int RxRingSize = 1024;

extern bool PortOpen;
extern uint16_t PortBase;
extern uint16_t PortVector;
extern volatile uint16_t RxHead;
extern volatile uint16_t RxTail;
extern bool CtsFlowControl;
extern bool XonXoffFlowControl;
extern volatile bool XoffReceived;

void ComOpen(int16_t port);
void ComClose();
void ComSetParams(int32_t rate, int16_t data_bits, int16_t parity, int16_t stop_bits);
void ComSetBaud(int32_t rate);
void ComSetLineControl(int16_t data_bits, int16_t parity, int16_t stop_bits);
void ComSetFifo(int16_t level);
void ComSendChar(uint8_t b);
void ComSendString(const String255& s);
bool ComCharReady();
uint8_t ComReadChar();
bool CarrierDetected();
void ComReceiveHandler();
