// Paging and skipping of a picture on its way to both sides
// (HALVEX_PAGING=on).
//
// While a picture is sent, the local ANSI interpreter counts the window's
// scrolls; it mirrors the caller's window, so its count is the caller's.
// After every kScrollsPerPage scrolls the send stops on the fresh bottom row
// that the last one brought in, before anything is drawn there, writes the
// pause line at the row's start, waits for the caller in DoorReadKey (the
// limits, the carrier and the sysop's keys work as in every wait), and puts
// the row back as it was. The caller's Esc, as the next key, ends the
// picture at once, at a pause or while the bytes are on their way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class PagingSetting : uint8_t { Off, On };

constexpr uint32_t kScrollsPerPage = 22;
constexpr std::string_view kPauseLine = "[Enter] next page  [C] continuous  [Esc] skip the rest";
constexpr uint8_t kPauseLineAttr = 0x1F;  // bright white on blue

struct PagingState {
    PagingSetting Setting = PagingSetting::Off;
    // A picture is on its way with paging on: the dual output hands every
    // run to PagedWrite.
    bool Sending = false;
    // The music's wrapping is on its way: no pause and no cut inside it,
    // though its scrolls count.
    bool InMusic = false;
    bool Continuous = false;  // the caller's C: no more pauses in this picture
    bool Skipped = false;     // the caller's Esc: the rest of the picture is dropped
    // The caller's next key is still to come; once it is another key, it
    // waits for the next key wait and the send no longer looks.
    bool WatchingEsc = false;
    uint32_t NextPauseAt = 0;  // the count of LocalAnsi.Scrolls at which the next pause falls due
};
extern PagingState Paging;

// "off" or "on", in any case.
bool ParsePagingSetting(std::string_view text, PagingSetting& setting);
// Takes HALVEX_PAGING from the environment into Paging.Setting. Unset or
// empty is off. Any other value leaves off in force and gives the one-line
// warning to show the sysop; otherwise the result is empty.
std::string ReadPagingSetting();

// Around the sending of one picture's lines: from BeginPicture on, with
// paging on, pages are counted from here and the caller's Esc is watched
// for; EndPicture hands the output back to the plain path.
void BeginPicture();
void EndPicture();
// The caller skipped the rest: the display stops sending lines.
bool PictureSkipped();
// Set around the music's wrapping.
void PictureMusic(bool on);

// One run of the dual output while a picture is sent with paging on: to the
// local screen and the caller, cut at each pause, and cut short, dropped,
// once the caller's Esc comes.
void PagedWrite(const uint8_t* bytes, std::size_t count);
