// Any byte stream into the local ANSI interpreter: it must never crash, never
// leave the cursor outside the door's window (rows 1-23), never touch the
// status rows 24-25, and never write past video memory (AddressSanitizer
// watches the console's cells).
//
// The first byte of the input chooses how the rest is cut into writes, so the
// fuzzer also explores sequences split across LocalWrite calls; an odd one
// also reads the bytes by the whole rules (private sequences, iCE colours). Every input
// is also run byte by byte through LocalAnsiChar, and the two screens must be
// identical: the bulk path's fast loops may not change what the bytes mean.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "door/io/current_attr.h"
#include "door/io/local_ansi.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"
#include "viewer/door_state.h"

namespace {

constexpr int kWindowRows = 23;
constexpr std::size_t kRowBytes = pc::kScreenColumns * 2;

uint8_t status_rows[2 * kRowBytes];

void Check(bool ok) {
    if (!ok) std::abort();
}

const uint8_t* Cells() { return pc::VideoMemory(pc::kColorVideoSegment); }

void CheckInvariants() {
    Check(pc::ConWhereX() >= 1 && pc::ConWhereX() <= pc::kScreenColumns);
    Check(pc::ConWhereY() >= 1 && pc::ConWhereY() <= kWindowRows);
    Check(std::memcmp(Cells() + kWindowRows * kRowBytes, status_rows, sizeof status_rows) == 0);
}

void FreshDoorScreen(LocalSequences rules) {
    pc::test::Boot();
    ResetDoorState();
    LocalSequenceRules = rules;
    pc::ConTakeOver();  // as the door has it: the bulk console path, no plain lines
    pc::ConWindow(1, 1, pc::kScreenColumns, pc::kScreenRows);
    CurrentAttr = 0x70;
    pc::ConClrScr();
    pc::ConGotoXY(1, 24);
    pc::ConWriteText("status row 24");
    pc::ConWindow(1, 1, pc::kScreenColumns, kWindowRows);
    CurrentAttr = 0x07;
    pc::ConClrScr();
    std::memcpy(status_rows, Cells() + kWindowRows * kRowBytes, sizeof status_rows);
}

struct Outcome {
    uint8_t cells[pc::kScreenRows * kRowBytes];
    int x, y;
    uint8_t attr;
    String255 esc;
    int16_t saved_x, saved_y;
    bool blink;
};

void Capture(Outcome& o) {
    std::memcpy(o.cells, Cells(), sizeof o.cells);
    o.x = pc::ConWhereX();
    o.y = pc::ConWhereY();
    o.attr = CurrentAttr;
    o.esc = LocalAnsi.EscBuffer;
    o.saved_x = LocalAnsi.SavedCursorX;
    o.saved_y = LocalAnsi.SavedCursorY;
    o.blink = pc::BiosBlinkEnabled();
}

bool Same(const Outcome& a, const Outcome& b) {
    return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.x == b.x && a.y == b.y && a.attr == b.attr &&
           a.esc == b.esc && a.saved_x == b.saved_x && a.saved_y == b.saved_y && a.blink == b.blink;
}

Outcome by_byte, by_piece;

// 0: one bulk write; 1-255: pieces of that many bytes (String255).
void FeedInPieces(const uint8_t* data, std::size_t size, uint8_t piece) {
    if (piece == 0) {
        LocalWriteBytes(data, size);
        CheckInvariants();
        return;
    }
    for (std::size_t at = 0; at < size; at += piece) {
        std::size_t n = size - at < piece ? size - at : piece;
        String255 text;
        text.Assign(reinterpret_cast<const char*>(data + at), n);
        LocalWrite(text);
        CheckInvariants();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    uint8_t piece = data[0];
    const LocalSequences rules = piece & 1 ? LocalSequences::Whole : LocalSequences::Classic;
    FreshDoorScreen(rules);
    for (std::size_t i = 1; i < size; ++i) {
        LocalAnsiChar(data[i]);
        CheckInvariants();
    }
    Capture(by_byte);
    FreshDoorScreen(rules);
    FeedInPieces(data + 1, size - 1, piece);
    Capture(by_piece);
    Check(Same(by_byte, by_piece));
    return 0;
}
