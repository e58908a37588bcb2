// A text screen as a PNG picture: every cell drawn with the VGA's font in
// the VGA's sixteen colours.
#pragma once

#include <cstdint>
#include <string>

// The cells are video memory: a character byte and an attribute byte per
// cell, 80 cells a row, `rows` rows. Each cell is 9 x 16 pixels; the
// foreground is bits 0-3 of the attribute, the background bits 4-6, and a
// blinking cell is shown in its colours; with bright_backgrounds (iCE
// colours), bit 7 of the attribute makes the background bright instead.
// The picture replaces `path` only
// once it is complete, so a failed write (a full disk, the file size limit)
// leaves no half picture and no temporary file, and keeps a file that was
// there. Only a regular file is replaced: a directory, device, FIFO or
// socket at `path` is refused and left as it is; a symbolic link is
// followed and its target replaced. Returns an empty text, or what failed.
std::string WriteScreenPng(const std::string& path, const uint8_t* cells, int rows, bool bright_backgrounds = false);
