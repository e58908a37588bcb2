// STUB: replaced by the serial driver work.
#include "door/io/serial.h"

bool PortOpen = false;
uint16_t PortBase = 0;
uint16_t PortVector = 0;
volatile uint16_t RxHead = 0;
volatile uint16_t RxTail = 0;
bool CtsFlowControl = true;
bool XonXoffFlowControl = true;
volatile bool XoffReceived = false;
void ComOpen(int16_t) {}
void ComClose() {}
void ComSetParams(int32_t, int16_t, int16_t, int16_t) {}
void ComSetBaud(int32_t) {}
void ComSetLineControl(int16_t, int16_t, int16_t) {}
void ComSetFifo(int16_t) {}
void ComSendChar(uint8_t) {}
void ComSendString(const String255&) {}
bool ComCharReady() { return false; }
uint8_t ComReadChar() { return 255; }
bool CarrierDetected() { return true; }
void ComReceiveHandler() {}
