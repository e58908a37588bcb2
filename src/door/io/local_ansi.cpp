// The local ANSI interpreter: a plain state switch over the length of
// EscBuffer. It is deliberately not a general VT parser: sequences outside
// its subset (ESC[m, ESC[f, ESC[;5H, ...) must be dropped or drawn exactly as
// the door has always done, since the sysop's screen is expected to look
// like that.
#include "door/io/local_ansi.h"


#include "platform/pc.h"

String255 EscBuffer;
// Restoring before any save goes to the window's top-left corner: the cursor
// a freshly cleared screen has, and a cell that always exists.
int16_t SavedCursorX = 1;
int16_t SavedCursorY = 1;

namespace {

constexpr uint8_t kEsc = 27;
constexpr std::size_t kEscBufferCapacity = 255;

// ANSI colour number (0-7) to PC colour number.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bytes that text state hands straight to the console: everything but ESC,
// NUL, BS, TAB, FF and DEL, which the interpreter handles itself.
constexpr bool IsPlainText(uint8_t b) {
    return b != kEsc && b != 0 && b != 8 && b != 9 && b != 12 && b != 127;
}

struct PlainTable {
    bool plain[256] = {};
    constexpr PlainTable() {
        for (int b = 0; b < 256; ++b) plain[b] = IsPlainText(static_cast<uint8_t>(b));
    }
};
constexpr PlainTable kPlain{};

constexpr bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

// Reads the digits at text[pos..end) as a 16-bit number and moves pos past them.
uint16_t TakeNumberAt(const uint8_t* text, std::size_t& pos, std::size_t end) {
    uint16_t number = 0;
    while (pos < end && IsDigit(text[pos])) {
        number = static_cast<uint16_t>(number * 10 + (text[pos] - '0'));
        ++pos;
    }
    return number;
}

// A move whose target lies outside the window leaves the cursor in place;
// the console ignores such targets itself, and the sums are taken in full
// width so that a huge count never wraps round to a cell inside.
void MoveBy(int dx, int dy) { pc::ConGotoXY(pc::ConWhereX() + dx, pc::ConWhereY() + dy); }

void ApplySgr(uint16_t n) {
    uint8_t attr = pc::TextAttr;
    if (n == 0) {
        attr = 0x07;
    } else if (n == 1) {
        attr |= 0x08;
    } else if (n == 5) {
        attr |= 0x80;
    } else if (n >= 30 && n <= 37) {
        attr = static_cast<uint8_t>((attr & 0xF8) | kAnsiToPc[n - 30]);
    } else if (n >= 40 && n <= 47) {
        attr = static_cast<uint8_t>((attr & 0x8F) | (kAnsiToPc[n - 40] << 4));
    }
    pc::TextAttr = attr;
}

void TextState(uint8_t b) {
    switch (b) {
        case kEsc:
            EscBuffer.len = 1;
            EscBuffer.ch[0] = kEsc;
            return;
        case 0:
            return;
        case 8:
        case 127:
            // Destructive backspace; it never goes back to the row above.
            if (pc::ConWhereX() == 1) return;
            pc::ConWriteChar(8);
            pc::ConWriteChar(' ');
            pc::ConWriteChar(8);
            return;
        case 9:
            // Tab stops at columns 1, 9, 17, ...; from columns 73-80 the wrap
            // to column 1 of the next row ends the tab.
            do {
                pc::ConWriteChar(' ');
            } while (pc::ConWhereX() % 8 != 1);
            return;
        case 12:
            pc::ConClrScr();
            return;
        default:
            pc::ConWriteChar(b);
    }
}

void EscSeen(uint8_t b) {
    if (b == '[') {
        EscBuffer.len = 2;
        EscBuffer.ch[1] = '[';
        return;
    }
    // Not a sequence after all: the ESC shows as its glyph. A second ESC
    // starts a new sequence; anything else is a plain console write, so NUL,
    // TAB, FF and DEL show their glyphs and BS is the console's own step left.
    pc::ConWriteChar(kEsc);
    if (b == kEsc) return;
    pc::ConWriteChar(b);
    EscBuffer.len = 0;
}

void BracketSeen(uint8_t b) {
    if (IsDigit(b)) {
        EscBuffer.ch[2] = b;
        EscBuffer.len = 3;
        return;
    }
    EscBuffer.len = 0;
    switch (b) {
        case 's':
            SavedCursorY = static_cast<int16_t>(pc::ConWhereY());
            SavedCursorX = static_cast<int16_t>(pc::ConWhereX());
            return;
        case 'u':
            pc::ConGotoXY(SavedCursorX, SavedCursorY);
            return;
        case 'K':
            pc::ConClrEol();
            return;
        case 'H':
        case 'F':
            pc::ConGotoXY(1, 1);
            return;
        case 'A':
            MoveBy(0, -1);
            return;
        case 'B':
            MoveBy(0, 1);
            return;
        case 'C':
            MoveBy(1, 0);
            return;
        case 'D':
            MoveBy(-1, 0);
            return;
        default:
            // Anything else, ";" included, ends the sequence and is swallowed.
            return;
    }
}

// The final byte of a sequence with parameters: the parameter text is
// EscBuffer[2 .. len).
void CarryOut(uint8_t final_byte) {
    const uint8_t* params = EscBuffer.ch;
    std::size_t pos = 2;
    const std::size_t end = EscBuffer.len;
    EscBuffer.len = 0;
    switch (final_byte) {
        case 'A':
            MoveBy(0, -TakeNumberAt(params, pos, end));
            return;
        case 'B':
            MoveBy(0, TakeNumberAt(params, pos, end));
            return;
        case 'C':
            MoveBy(TakeNumberAt(params, pos, end), 0);
            return;
        case 'D':
            MoveBy(-TakeNumberAt(params, pos, end), 0);
            return;
        case 'H':
        case 'F': {
            uint16_t row = TakeNumberAt(params, pos, end);
            if (pos == end || params[pos] != ';') {
                pc::ConGotoXY(1, row);
                return;
            }
            ++pos;
            // ESC[5;H names no column and does nothing; parameters after the
            // column are ignored.
            if (pos == end || !IsDigit(params[pos])) return;
            uint16_t column = TakeNumberAt(params, pos, end);
            pc::ConGotoXY(column, row);
            return;
        }
        case 'J':
            if (TakeNumberAt(params, pos, end) == 2) pc::ConClrScr();
            return;
        case 'm':
            // An empty parameter (";;" or ";" before the "m") reads as 0.
            for (;;) {
                ApplySgr(TakeNumberAt(params, pos, end));
                if (pos == end || params[pos] != ';') return;
                ++pos;
            }
        default:
            // Every other final byte ("K", "s", "u" with parameters, the music
            // introducer "M", ...) is dropped.
            return;
    }
}

void ParamsSeen(uint8_t b) {
    if (IsDigit(b) || b == ';') {
        if (EscBuffer.len < kEscBufferCapacity) EscBuffer.ch[EscBuffer.len++] = b;
        return;
    }
    CarryOut(b);
}

}  // namespace

void LocalAnsiChar(uint8_t b) {
    switch (EscBuffer.len) {
        case 0:
            TextState(b);
            return;
        case 1:
            EscSeen(b);
            return;
        case 2:
            BracketSeen(b);
            return;
        default:
            ParamsSeen(b);
            return;
    }
}

// The same state switch as LocalAnsiChar, with the two common cases done in
// tight loops: runs of text bytes in text state, and the digits and ";" of a
// sequence's parameters.
void LocalWriteBytes(const uint8_t* bytes, std::size_t count) {
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + count;
    while (p < end) {
        std::size_t state = EscBuffer.len;
        if (state == 0) {
            const uint8_t* run = p;
            while (p < end && kPlain.plain[*p]) ++p;
            if (p > run) pc::ConWriteBytes(run, static_cast<std::size_t>(p - run));
            if (p < end) TextState(*p++);
        } else if (state >= 3) {
            std::size_t len = state;
            while (p < end && (IsDigit(*p) || *p == ';')) {
                if (len < kEscBufferCapacity) EscBuffer.ch[len++] = *p;
                ++p;
            }
            EscBuffer.len = static_cast<uint8_t>(len);
            if (p < end) CarryOut(*p++);
        } else {
            LocalAnsiChar(*p++);
        }
    }
}

void LocalWrite(const String255& text) { LocalWriteBytes(text.ch, text.len); }
