// Paging and skipping of a picture. The local interpreter goes first with
// each run, so that it can say where the window scrolled; the caller then
// gets the same bytes, through a send that stops as soon as the caller's
// Esc comes. What the caller did not get is never drawn locally either: the
// local screen is put back as it was before the run and given only the
// bytes that went out, so the sysop's screen stays the caller's.
#include "door/io/paging.h"

#include <cstring>

#include "door/io/current_attr.h"
#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/io/local_ansi.h"
#include "door/io/serial.h"
#include "door/session/config.h"
#include "door/session/session.h"
#include "platform/pc.h"

PagingState Paging;

namespace {

constexpr uint8_t kCan = 0x18;
constexpr uint8_t kEsc = 27;
constexpr uint32_t kNever = UINT32_MAX;

// The pause's own output, a skip's closing and whatever a wait draws (a
// chat, a limit's message) take the dual output's plain path.
class OutsidePicture {
public:
    OutsidePicture() : was_sending_(Paging.Sending) { Paging.Sending = false; }
    ~OutsidePicture() { Paging.Sending = was_sending_; }
    OutsidePicture(const OutsidePicture&) = delete;
    OutsidePicture& operator=(const OutsidePicture&) = delete;

private:
    bool was_sending_;
};

void WriteText(std::string_view text) { DoorWrite(text.data(), text.size()); }

// The local screen as a run found it: the cells, the cursor, the colour and
// the interpreter's state.
struct LocalScreen {
    uint8_t cells[pc::kScreenBytes] = {};
    int x = 1, y = 1;
    uint8_t attr = 0;
    LocalAnsiState ansi;
};

// Scratch for PagedWrite, kept here rather than on the stack: each run
// overwrites it, and nothing of it outlives the run.
LocalScreen screen_before_run;

void SaveLocal(LocalScreen& saved) {
    if (const uint8_t* video = pc::VideoMemory(DoorSession.VideoSegment))
        std::memcpy(saved.cells, video, sizeof saved.cells);
    saved.x = pc::ConWhereX();
    saved.y = pc::ConWhereY();
    saved.attr = CurrentAttr;
    saved.ansi = LocalAnsi;
}

void RestoreLocal(const LocalScreen& saved) {
    if (uint8_t* video = pc::VideoMemory(DoorSession.VideoSegment)) std::memcpy(video, saved.cells, sizeof saved.cells);
    pc::ConGotoXY(saved.x, saved.y);
    CurrentAttr = saved.attr;
    LocalAnsi = saved.ansi;
}

// The rest of the picture is dropped. The caller's terminal may be inside a
// sequence that the cut left open; CAN closes it there, and the local
// interpreter drops its own (it would draw the CAN). Then the colour goes
// back to the reset before the closing prompt.
void Skip() {
    Paging.Skipped = true;
    const OutsidePicture outside;
    if (LocalAnsiInSequence()) {
        if (RemoteSession()) ComSendChar(kCan);
        LocalAnsiCancel();
    }
    WriteText("\x1b[0m");
}

// Sends bytes to the caller; with the Esc still watched for, the send stops
// when the caller's next key turns out to be Esc and says how much went.
std::size_t SendWatching(const uint8_t* bytes, std::size_t count) {
    if (!RemoteSession()) return count;
    if (!Paging.WatchingEsc || Paging.InMusic) {
        ComSendBytes(bytes, count);
        return count;
    }
    std::size_t sent = 0;
    for (;;) {
        if (ComCharReady()) {
            if (CallerEscNext()) {
                ComReadChar();  // the Esc is taken here: the closing prompt waits for a key of its own
                return sent;
            }
            if (ComCharReady()) {
                Paging.WatchingEsc = false;
                ComSendBytes(bytes + sent, count - sent);
                return count;
            }
        }
        sent += ComSendBytesUntilReceived(bytes + sent, count - sent);
        if (sent == count) return count;
    }
}

// The pause on the fresh bottom row. The row was blanked in the colour in
// force at the scroll, which is still in force, so CR, that colour, a clear
// to the end of the row and CR give it back exactly; a cursor that an LF
// alone left further right goes back there too.
void Pause() {
    const OutsidePicture outside;
    const uint8_t picture_attr = CurrentAttr;
    const int column = pc::ConWhereX();
    WriteText("\r");
    DoorWrite(AnsiColorCode(kPauseLineAttr));
    WriteText(kPauseLine);
    for (;;) {
        const uint8_t key = DoorReadKey();
        if (key == '\r' || key == ' ' || key == '2') break;
        if (key == 'C' || key == 'c') {
            Paging.Continuous = true;
            break;
        }
        if (key == kEsc) {
            Paging.Skipped = true;
            break;
        }
    }
    WriteText("\r");
    DoorWrite(AnsiColorCode(picture_attr));
    WriteText("\x1b[K\r");
    if (column > 1) {
        WriteText("\x1b[");
        DoorWriteInt(static_cast<int16_t>(column - 1));
        WriteText("C");
    }
    Paging.NextPauseAt = LocalAnsi.Scrolls + kScrollsPerPage;
    Paging.WatchingEsc = true;  // the wait took the keys that were there
    if (Paging.Skipped) WriteText("\x1b[0m");
}

}  // namespace

bool ParsePagingSetting(std::string_view text, PagingSetting& setting) {
    if (text.size() > 3) return false;
    const String255 upper = UpperString(String255(text));
    if (upper == "OFF") {
        setting = PagingSetting::Off;
        return true;
    }
    if (upper == "ON") {
        setting = PagingSetting::On;
        return true;
    }
    return false;
}

std::string ReadPagingSetting() {
    Paging.Setting = PagingSetting::Off;
    const std::string value = pc::DosGetEnv("HALVEX_PAGING");
    if (value.empty() || ParsePagingSetting(value, Paging.Setting)) return {};
    return "halvex: HALVEX_PAGING must be off or on, not '" + value + "'; using off";
}

void BeginPicture() {
    const PagingSetting setting = Paging.Setting;
    Paging = PagingState{};
    Paging.Setting = setting;
    if (setting != PagingSetting::On) return;
    Paging.Sending = true;
    Paging.WatchingEsc = true;
    Paging.NextPauseAt = LocalAnsi.Scrolls + kScrollsPerPage;
}

void EndPicture() { Paging.Sending = false; }

bool PictureSkipped() { return Paging.Skipped; }

void PictureMusic(bool on) { Paging.InMusic = on; }

void PagedWrite(const uint8_t* bytes, std::size_t count) {
    std::size_t at = 0;
    while (at < count && !Paging.Skipped) {
        const bool may_pause = !Paging.InMusic && !Paging.Continuous;
        const bool may_cut = RemoteSession() && Paging.WatchingEsc && !Paging.InMusic;
        if (may_cut) SaveLocal(screen_before_run);
        const LocalWriteStop drawn =
            LocalWriteBytesUntil(bytes + at, count - at, may_pause ? Paging.NextPauseAt : kNever);
        const std::size_t sent = SendWatching(bytes + at, drawn.taken);
        if (sent < drawn.taken) {
            RestoreLocal(screen_before_run);
            LocalWriteBytesUntil(bytes + at, sent, kNever);
            Skip();
            return;
        }
        at += drawn.taken;
        if (drawn.at_scroll) Pause();
    }
}
