// Any byte stream into the local ANSI interpreter: it must never crash, never
// leave the cursor outside the door's window (rows 1-23), never touch the
// status rows 24-25, and never write past video memory (AddressSanitizer
// watches the console's cells).
//
// The first byte of the input chooses how the rest is cut into writes, so the
// fuzzer also explores sequences split across LocalWrite calls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "door/io/local_ansi.h"
#include "platform/pc.h"
#include "platform/test/test_backend.h"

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

void FreshDoorScreen() {
    pc::test::Boot();
    pc::ConWindow(1, 1, pc::kScreenColumns, pc::kScreenRows);
    pc::TextAttr = 0x70;
    pc::ConClrScr();
    pc::ConGotoXY(1, 24);
    pc::ConWriteText("status row 24");
    pc::ConWindow(1, 1, pc::kScreenColumns, kWindowRows);
    pc::TextAttr = 0x07;
    pc::ConClrScr();
    EscBuffer.len = 0;
    SavedCursorX = 1;
    SavedCursorY = 1;
    std::memcpy(status_rows, Cells() + kWindowRows * kRowBytes, sizeof status_rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FreshDoorScreen();
    // 0: one bulk write; 1-254: pieces of that many bytes (String255 where
    // they fit); 255: byte by byte through LocalAnsiChar.
    uint8_t piece = data[0];
    ++data;
    --size;
    if (piece == 0) {
        LocalWriteBytes(data, size);
        CheckInvariants();
        return 0;
    }
    if (piece == 255) {
        for (std::size_t i = 0; i < size; ++i) {
            LocalAnsiChar(data[i]);
            CheckInvariants();
        }
        return 0;
    }
    for (std::size_t at = 0; at < size; at += piece) {
        std::size_t n = size - at < piece ? size - at : piece;
        String255 text;
        text.Assign(reinterpret_cast<const char*>(data + at), n);
        LocalWrite(text);
        CheckInvariants();
    }
    return 0;
}
