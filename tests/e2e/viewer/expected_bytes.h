// The bytes the caller receives for the viewer's screens, built from the
// screens' own layout: colours as SGR sequences (reset, blink, bold, fore,
// back), cursor moves as ESC[row;colH, centred texts at 41 - length div 2.
#pragma once

#include <string>
#include <vector>

#include "viewer/header_and_frames.h"
#include "viewer/viewer.h"

namespace expect {

inline std::string Sgr(int fg, int bg) {
    static const char* fore[8] = {"30", "34", "32", "36", "31", "35", "33", "37"};
    static const char* back[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};
    int attr = (fg | bg * 16) & 0xFF;
    std::string s = "\x1b[0";
    if (attr & 0x80) s += ";5";
    if (attr & 0x08) s += ";1";
    return s + ";" + fore[attr & 7] + ";" + back[(attr >> 4) & 7] + "m";
}

inline std::string Goto(int x, int y) { return "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H"; }
inline std::string Center(int row, const std::string& text) {
    return Goto(41 - static_cast<int>(text.size()) / 2, row) + text;
}
// A line with ANSI on: the text, the line end in 7 on 0, the colour again.
inline std::string Line(const std::string& text, int fg, int bg) { return text + Sgr(7, 0) + "\r\n" + Sgr(fg, bg); }
inline const std::string kClear = "\x1b[2J";

inline std::string Header() {
    return Sgr(0, 0) + kClear + Sgr(11, 0) + Center(1, ViewerTitle) + Sgr(5, 0) + Center(2, HeaderNotice) + Sgr(14, 0) +
           Line("", 14, 0) + Sgr(7, 0) + Line("", 7, 0);
}

inline std::string Frame(const std::string& title) {
    std::string s = Sgr(10, 0) + Center(8, title) + Sgr(1, 0);
    s += Goto(15, 9) + "\xD5" + std::string(50, '\xCD') + "\xB8";
    for (int row = 10; row <= 20; ++row) s += Goto(15, row) + "\xB3" + Goto(66, row) + "\xB3";
    s += Goto(15, 21) + "\xD4" + std::string(50, '\xCD') + "\xBE";
    return s + Sgr(10, 0) + Sgr(13, 0) + Center(22, "<2>-Down  <8>-Up  <ENTER>-Select  <ESC>-Exit");
}

inline std::string Arrows(int row) { return Goto(12, row) + "\xC4\xC4>" + Goto(67, row) + "<\xC4\xC4"; }
inline std::string NoArrows(int row) { return Goto(12, row) + "   " + Goto(67, row) + "   "; }
inline std::string UpMarker(bool shown) {
    return Goto(67, 9) + (shown ? Sgr(0, 7) + "\x18" : Sgr(0, 0) + " ") + Sgr(15, 0);
}
inline std::string DownMarker(bool shown) {
    return Goto(67, 21) + (shown ? Sgr(0, 7) + "\x19" : Sgr(0, 0) + " ") + Sgr(15, 0);
}

inline std::string Descriptions(const std::vector<std::string>& page) {
    std::string s;
    for (std::size_t i = 0; i < page.size(); ++i) s += Center(10 + static_cast<int>(i), page[i]);
    return s;
}

// A menu as it first appears: header, frame, first page, marker, arrows.
inline std::string Menu(const std::string& title, const std::vector<std::string>& first_page, bool more_pages) {
    return Header() + Frame(title) + Sgr(15, 0) + Descriptions(first_page) + (more_pages ? DownMarker(true) : "") +
           Arrows(10);
}

inline std::string Category(const std::vector<std::string>& page, bool more = false) {
    return Menu("Main Category Menu", page, more);
}
inline std::string Files(const std::vector<std::string>& page, bool more = false) {
    return Menu("ANSI File Selection Menu", page, more);
}

inline const std::string kPrompt = "Press <any key> to return to Selection Menu";

// A file display from the menu (colour 15 on 0) up to its closing prompt.
inline std::string Display(const std::string& body) {
    return kClear + Line("Reading ANSI file...", 15, 0) + kClear + body + Sgr(15, 3) + Center(23, kPrompt);
}
inline std::string AfterDisplayKey() { return Sgr(0, 0) + kClear; }

inline std::string MusicSend(const std::string& music) {
    return Goto(1, 23) + "\x1b[0;5;30m\x1b[M" + music + "\x0e\x1b[0m";
}

inline std::string NoFilesToView(const std::string& bbs) {
    return Sgr(15, 4) + Center(10, "                 No files to view                 ") + Sgr(2, 0) +
           Center(18, "Press <any key> to return to") + Sgr(11, 0) + Center(19, bbs) + Sgr(0, 0);
}

inline std::string FileError(const std::string& bbs, const std::string& name) {
    return Sgr(0, 0) + kClear + Sgr(12, 0) + Center(5, "FILE ERROR!") + Sgr(2, 0) +
           Center(7, "Please inform the SysOp of " + bbs) + Sgr(2, 0) + Center(8, "that the file") + Sgr(15, 0) +
           Center(9, name) + Sgr(2, 0) + Center(10, "is somehow misnamed or has been erased.") + Sgr(9, 0) +
           Center(18, kPrompt) + Goto(1, 23);
}

// The door's last bytes: the viewer's end (7 on 0, a clear) and the exit
// procedure's colour reset.
inline std::string End() { return Sgr(7, 0) + kClear + Sgr(7, 0); }

}  // namespace expect
