// Dual output: every text, colour, clear and cursor move is one run of bytes
// handed first to the local ANSI interpreter and then, in a remote session,
// unchanged to the caller's line. The local screen learns colours and
// positions by interpreting the very bytes that were sent, which keeps the
// two screens in step.
#include "door/io/dual_output.h"

#include "common/ansi_colors.h"
#include "door/io/console_hooks.h"
#include "door/io/local_ansi.h"
#include "door/io/paging.h"
#include "door/io/serial.h"
#include "door/session/session.h"

namespace {

// Decimal form without leading spaces or zeros, "-" before negatives.
void AppendDecimal(String255& out, int16_t n) {
    char digits[8] = {};
    int count = 0;
    int32_t value = n;  // widened so that -32768 has a magnitude
    bool negative = value < 0;
    if (negative) value = -value;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative) out += '-';
    while (count > 0) out += digits[--count];
}

// The ANSI colour digit of the PC colour in bits 0-2.
char AnsiDigit(int pc_color) { return static_cast<char>('0' + AnsiColorOfPc(pc_color)); }

void SendRemote(const char* bytes, std::size_t count) {
    if (RemoteSession()) ComSendBytes(reinterpret_cast<const uint8_t*>(bytes), count);
}

// Every run that goes to both sides: to the local interpreter first, then
// to the caller; while a picture is sent with paging on, through its pages.
void WriteBoth(const char* bytes, std::size_t count) {
    if (Paging.Sending) {
        PagedWrite(reinterpret_cast<const uint8_t*>(bytes), count);
        return;
    }
    LocalWriteBytes(reinterpret_cast<const uint8_t*>(bytes), count);
    SendRemote(bytes, count);
}

void WriteBoth(const String255& s) { WriteBoth(reinterpret_cast<const char*>(s.ch), s.len); }

}  // namespace

String255 AnsiColorCode(uint16_t attr) {
    // Built in place: the display sends two of these with every line.
    char code[16] = {'\x1b', '[', '0'};
    std::size_t n = 3;
    auto piece = [&](char tens, char units) {
        code[n++] = ';';
        if (tens) code[n++] = tens;
        code[n++] = units;
    };
    if (attr & 0x80) piece(0, '5');
    if (attr & 0x08) piece(0, '1');
    piece('3', AnsiDigit(attr));
    piece('4', AnsiDigit(attr >> 4));
    code[n++] = 'm';
    return String255(std::string_view(code, n));
}

void DoorWrite(const String255& s) { DoorWrite(reinterpret_cast<const char*>(s.ch), s.len); }

void DoorWrite(const char* bytes, std::size_t count) { WriteBoth(bytes, count); }

void LocalSetColor(int16_t fg, int16_t bg) { LocalWrite(AnsiColorCode(static_cast<uint16_t>(fg | (bg * 16)))); }

void DoorSetColor(int16_t fg, int16_t bg) {
    if (!DoorSession.AnsiEnabled) return;
    // The same bytes as LocalSetColor writes, made once for both screens.
    WriteBoth(AnsiColorCode(static_cast<uint16_t>(fg | (bg * 16))));
}

int16_t DoorGetFore() { return CurrentAttr & 0x0F; }
int16_t DoorGetBack() { return CurrentAttr >> 4; }

void DoorWriteLn(const String255& s) { DoorWriteLn(reinterpret_cast<const char*>(s.ch), s.len); }

void DoorWriteLn(const char* bytes, std::size_t count) {
    DoorWrite(bytes, count);
    // Taken after the text, so a colour change inside it is the one kept; the line
    // end itself goes out in light grey on black. The colour, the line end and
    // the colour again are one write: a picture has one of these per line.
    const uint8_t saved = CurrentAttr;
    String255 tail;
    if (DoorSession.AnsiEnabled) tail += AnsiColorCode(0x07);
    tail += "\r\n";
    if (DoorSession.AnsiEnabled) tail += AnsiColorCode(saved);
    DoorWrite(tail);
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
    Console.DrawStatusLine(false);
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
