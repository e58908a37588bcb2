// Dual output: every text, colour, clear and cursor move is one run of bytes
// handed first to the local ANSI interpreter and then, in a remote session,
// unchanged to the caller's line. The local screen learns colours and
// positions by interpreting the very bytes that were sent, which keeps the
// two screens in step.
#include "door/io/dual_output.h"

#include "door/console/status.h"
#include "door/io/local_ansi.h"
#include "door/io/serial.h"
#include "door/session/session.h"

namespace {

// SGR pieces for PC colour numbers 0-7 (bits 0-2 of a colour).
constexpr const char* kForePiece[8] = {";30", ";34", ";32", ";36", ";31", ";35", ";33", ";37"};
constexpr const char* kBackPiece[8] = {";40", ";44", ";42", ";46", ";41", ";45", ";43", ";47"};

// Decimal form without leading spaces or zeros, "-" before negatives.
void AppendDecimal(String255& out, int16_t n) {
    char digits[8] = {};
    int count = 0;
    int32_t value = n;   // widened so that -32768 has a magnitude
    bool negative = value < 0;
    if (negative) value = -value;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative) out += '-';
    while (count > 0) out += digits[--count];
}

void SendRemote(const String255& s) {
    if (RemoteSession()) ComSendString(s);
}

}  // namespace

String255 AnsiColorCode(uint16_t attr) {
    String255 code;
    code += static_cast<char>(27);
    code += "[0";
    if (attr & 0x80) code += ";5";
    if (attr & 0x08) code += ";1";
    code += kForePiece[attr & 0x07];
    code += kBackPiece[(attr >> 4) & 0x07];
    code += 'm';
    return code;
}

void DoorWrite(const String255& s) {
    LocalWrite(s);
    SendRemote(s);
}

void LocalSetColor(int16_t fg, int16_t bg) {
    LocalWrite(AnsiColorCode(static_cast<uint16_t>(fg | (bg * 16))));
}

void DoorSetColor(int16_t fg, int16_t bg) {
    if (!DoorSession.AnsiEnabled) return;
    LocalSetColor(fg, bg);
    SendRemote(AnsiColorCode(static_cast<uint16_t>(fg | (bg * 16))));
}

int16_t DoorGetFore() { return CurrentAttr & 0x0F; }
int16_t DoorGetBack() { return CurrentAttr >> 4; }

void DoorWriteLn(const String255& s) {
    DoorWrite(s);
    // Taken after s, so a colour change inside s is the one kept; the line
    // end itself goes out in light grey on black.
    uint8_t saved = CurrentAttr;
    DoorSetColor(7, 0);
    const String255 crlf("\r\n");
    LocalWrite(crlf);
    SendRemote(crlf);
    DoorSetColor(saved & 0x0F, saved >> 4);
}

void DoorWriteInt(int16_t n) {
    String255 text;
    AppendDecimal(text, n);
    DoorWrite(text);
}

void DoorClrScr() {
    if (DoorSession.AnsiEnabled)
        DoorWrite(String255("\x1b[2J"));
    else
        DoorWrite(String255("\x0c"));
    // Without clearing, so the status area's numbers are overwritten in place.
    DrawStatusLine(false);
}

void DoorGotoXY(int16_t x, int16_t y) {
    if (!DoorSession.AnsiEnabled) return;
    String255 code;
    code += static_cast<char>(27);
    code += '[';
    AppendDecimal(code, y);
    code += ';';
    AppendDecimal(code, x);
    code += 'H';
    DoorWrite(code);
}
