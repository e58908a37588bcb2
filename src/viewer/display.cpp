// The display of one ANSI file: read it whole under a lock, close it, then
// send it line by line to both sides. Music lines are not shown as text: the
// music goes to the caller in a wrapping of its own and plays on the local
// speaker while the sysop's Num Lock is on. HALVEX_PICTURES chooses the line
// rules (PictureRules); everything else is the same under both.
#include "viewer/display.h"

#include <optional>
#include <string>
#include <string_view>

#include "ansi/tokenizer.h"
#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/io/paging.h"
#include "door/session/session.h"
#include "platform/pc.h"
#include "sharefile/fileexists.h"
#include "sharefile/sauce.h"
#include "sharefile/sharetext.h"
#include "viewer/header_and_frames.h"
#include "viewer/music.h"
#include "viewer/viewer.h"

namespace {

constexpr std::size_t kIntroducerBytes = sizeof ansi::kMusicIntroducer - 1;
constexpr char kMusicTerminator = static_cast<char>(ansi::kMusicEnd);
// iCE colours on and off: bit 7 of an attribute a bright background, or blink.
constexpr const char* kIceColoursOn = "\x1B[?33h";
constexpr const char* kIceColoursOff = "\x1B[?33l";
constexpr uint16_t kReadOnly = 0x00;
constexpr uint16_t kDenyNone = 0x40;

// The two file errors that end the door are the sysop's business: one line on
// the local console only, nothing to the caller.
[[noreturn]] void LocalFileError(const char* what, const String255& file_name) {
    pc::SysopMessage(std::string(what) + file_name.str());
    pc::Halt(0);
}

void FileErrorScreen(const String255& file_name) {
    DoorSetColor(0, 0);
    DoorClrScr();
    DoorSetColor(12, 0);
    CenterText(5, "FILE ERROR!");
    DoorSetColor(2, 0);
    CenterText(7, String255("Please inform the SysOp of ") + DoorSession.BbsName);
    DoorSetColor(2, 0);
    CenterText(8, "that the file");
    DoorSetColor(15, 0);
    CenterText(9, file_name);
    DoorSetColor(2, 0);
    CenterText(10, "is somehow misnamed or has been erased.");
    DoorSetColor(9, 0);
    CenterText(18, "Press <any key> to return to Selection Menu");
    ParkCursor();
    Viewer.LastKey = DoorReadMenuKey().key;  // any key, the caller's PgDn and the like too
    DoorSetColor(0, 0);
    DoorClrScr();
}

}  // namespace

AnsiLineCut CutAnsiLine(std::string_view text, bool& in_music) {
    AnsiLineCut cut;
    std::size_t intro = ansi::FindMusicIntroducer(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (!in_music) in_music = intro != std::string_view::npos;
    if (in_music) {
        std::string_view music = intro != std::string_view::npos ? text.substr(intro + kIntroducerBytes) : text;
        std::size_t end = music.find(kMusicTerminator);
        if (end != std::string_view::npos) music = music.substr(0, end);
        cut.kind = AnsiLineCut::Kind::Music;
        cut.music = music;
        in_music = text.find(kMusicTerminator) == std::string_view::npos;
    } else if (!text.empty()) {
        cut.kind = AnsiLineCut::Kind::Text;
    }
    return cut;
}

void EndIceColours() {
    if (!pc::BiosBlinkEnabled()) DoorWrite(kIceColoursOff);
}

bool NumLockOn() { return (pc::KbdShiftState() & pc::kShiftNumLock) != 0; }

void ParkCursor() {
    if (DoorSession.AnsiEnabled) DoorGotoXY(1, 23);
}

std::size_t LinesShown(const AnsiLines& store) {
    if (store.rules != PictureLines::Whole) return store.Count();
    std::size_t shown = 0;
    bool in_music = false;
    for (std::size_t i = 0; i < store.Count(); ++i)
        if (CutAnsiLine(store.Line(i), in_music).kind != AnsiLineCut::Kind::Blank) shown = i + 1;
    return shown;
}

void SendAnsiLines(const AnsiLines& store) {
    const bool blank_lines_shown = store.rules == PictureLines::Whole;
    // The caller's terminal is told before the first line; the local
    // emulation reads the same bytes and switches the sysop's screen.
    if (store.ice_colours) DoorWrite(kIceColoursOn);
    const std::size_t shown = LinesShown(store);
    bool in_music = false;
    BeginPicture();
    for (std::size_t i = 0; i < shown && !PictureSkipped(); ++i) {
        std::string_view line = store.Line(i);
        AnsiLineCut cut = CutAnsiLine(line, in_music);
        switch (cut.kind) {
        case AnsiLineCut::Kind::Music:
            if (NumLockOn()) PlayMusic(cut.music);
            ParkCursor();
            // Three writes rather than one joined text: the wrapping and
            // a long music text together exceed 255 characters, and the
            // terminator and the reset must never be cut off (nor paged).
            PictureMusic(true);
            DoorWrite("\x1B[0;5;30m\x1B[M");
            DoorWrite(cut.music.data(), cut.music.size());
            DoorWrite("\x0E\x1B[0m");
            PictureMusic(false);
            break;
        case AnsiLineCut::Kind::Text: DoorWriteLn(line.data(), line.size()); break;
        case AnsiLineCut::Kind::Blank:
            if (blank_lines_shown && !store.lines[i].hidden) DoorWriteLn("");
            break;
        }
    }
    EndPicture();
}

void ReadAnsiFile(const String255& file_name, AnsiLines& store) {
    TextFileRecord file;
    if (!OpenSharedText(file, file_name, kReadOnly, kDenyNone)) LocalFileError("Error opening file: ", file_name);
    if (LockWholeFile(file) != 0) {
        TextClose(file);
        LocalFileError("Read Error: ", file_name);
    }
    // The text layer refills 128 bytes per DOS call; a picture is read in
    // larger pieces through the same locked handle instead and split by the
    // same line rules, which takes most of the system calls out of reading a
    // large file. A read error is the sysop's "Read Error:", as a lock that
    // cannot be had: a picture shown cut short would look whole to the caller.
    static uint8_t piece[kDosTextPieceBytes];
    // The size first, so that the store holds the text at once; without it
    // the store only grows as it goes. The way back to the start is part of
    // the reading: where it fails, the picture is not read.
    // The size is also as far as the picture is read: what is written to
    // it meanwhile is not this picture.
    uint16_t read_error = pc::dos::kOk;
    const std::size_t file_bytes = DosFileSizeAtOpen(file.Handle, &read_error);
    if (read_error == pc::dos::kOk)
        ReadAnsiPicture(store, PictureRules, piece, kDosTextPieceBytes, DosHandleRead{file.Handle, &read_error},
                        file_bytes);
    if (read_error == pc::dos::kOk && store.rules == PictureLines::Whole) {
        const std::optional<SauceRecord> sauce = ReadSauceRecord(file.Handle);
        store.ice_colours = sauce && sauce->AsksForIceColours();
    }
    UnlockWholeFile(file);
    TextClose(file);
    if (read_error != pc::dos::kOk) LocalFileError("Read Error: ", file_name);
}

void ViewAnsiFile(const String255& file_name) {
    if (!FileExists(file_name)) {
        FileErrorScreen(file_name);
        return;
    }
    DoorClrScr();
    DoorWriteLn("Reading ANSI file...");
    // The whole file is read before anything is sent, so the lock is held
    // only while reading and never during the slow output to the caller.
    AnsiLines store;
    ReadAnsiFile(file_name, store);
    DoorClrScr();
    SendAnsiLines(store);
    store = AnsiLines();

    DoorSetColor(15, 3);
    CenterText(23, "Press <any key> to return to Selection Menu");
    Viewer.LastKey = DoorReadMenuKey().key;  // any key, the caller's PgDn and the like too
    EndIceColours();
    DoorSetColor(0, 0);
    DoorClrScr();
}
