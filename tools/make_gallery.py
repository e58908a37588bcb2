#!/usr/bin/env python3
"""Writes the sample gallery in examples/gallery/: CATEGORY.DAT, the category
list files and the ANSI pictures, all made here from code page 437 shade
blocks, frame characters and colour sequences (no outside art).

The pictures follow what the door's display does with a file: every line goes
out with a CR LF after it and empty lines are dropped, so each line holds at
most 79 visible columns (an 80th would wrap the cursor and leave a blank row)
and spacing rows are lines of blanks. No picture is taller than 22 rows, so
the closing prompt on row 23 never scrolls it. Music sequences stand on lines
of their own, because the display drops the text around a sequence.

Run it from anywhere: python3 tools/make_gallery.py
"""
import math
import os
import re

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "gallery")

ESC = "\x1b"
CRLF = "\r\n"
SHADE = ["\xb0", "\xb1", "\xb2"]   # light, medium, dark shade
FULL = "\xdb"
ANSI_OF_PC = [0, 4, 2, 6, 1, 5, 3, 7]  # PC colour bits 0-2 -> ANSI colour digit


def sgr(fg, bg=0, blink=False):
    """The colour sequence in the door's own form: reset, blink, bold, fg, bg."""
    s = ESC + "[0"
    if blink:
        s += ";5"
    if fg & 8:
        s += ";1"
    return s + ";3%d;4%dm" % (ANSI_OF_PC[fg & 7], ANSI_OF_PC[bg & 7])


def goto(x, y):
    return "%s[%d;%dH" % (ESC, y, x)


# The door reads a file line by line and keeps at most 255 characters of a
# line, so a row whose colour changes make it longer is written as several
# lines: each continuation first moves the cursor back up to the row and along
# to the column where the previous piece stopped (the CR LF between them, and
# the colour the door restores after it, change nothing on the screen).
MAX_LINE = 240
TOKEN = re.compile("\x1b\\[[0-9;]*[A-Za-z]|\x1b|.", re.S)
GOTO = re.compile("\x1b\\[([0-9]+);([0-9]+)H")


def split_long(line):
    pieces, piece, column = [], "", 1
    for token in TOKEN.findall(line):
        if len(piece) + len(token) > MAX_LINE:
            pieces.append(piece)
            piece = ESC + "[A" + (ESC + "[%dC" % (column - 1) if column > 1 else "")
        piece += token
        goto_match = GOTO.fullmatch(token)
        if goto_match:
            column = int(goto_match.group(2))
        elif not token.startswith(ESC):
            column += 1
    pieces.append(piece)
    return pieces


def write(name, lines, ctrl_z=False):
    lines = [piece for line in lines for piece in split_long(line)]
    data = CRLF.join(lines) + CRLF
    if ctrl_z:
        data += "\x1a"
    with open(os.path.join(ROOT, name), "wb") as f:
        f.write(data.encode("latin-1"))


def centred(text, width=79):
    pad = (width - len(text)) // 2
    return " " * pad + text


def blend(a, b, steps):
    """Cells that fade from colour a to colour b (both on-screen colours)."""
    cells = []
    for i in range(steps):
        t = (i + 0.5) / steps
        if t < 0.2:
            cells.append((FULL, a, 0))
        elif t < 0.4:
            cells.append((SHADE[2], a, b & 7))
        elif t < 0.6:
            cells.append((SHADE[1], a, b & 7))
        elif t < 0.8:
            cells.append((SHADE[0], a, b & 7))
        else:
            cells.append((FULL, b, 0))
    return cells


def render(cells):
    out, last = "", None
    for ch, fg, bg in cells:
        if (fg, bg) != last:
            out += sgr(fg, bg)
            last = (fg, bg)
        out += ch
    return out + sgr(7, 0)


def rainbow():
    lines = [ESC + "[0m" + sgr(15, 0) + centred("Shades of the rainbow"), " "]
    colours = [4, 12, 6, 14, 10, 2, 3, 11, 9, 1, 5, 13]
    for row in range(16):
        shift = row // 2
        seq = colours[shift:] + colours[:shift]
        cells = []
        for i in range(len(seq) - 1):
            cells += blend(seq[i], seq[i + 1], 7)
        lines.append(render(cells[:77]))
    lines.append(" ")
    lines.append(sgr(8, 0) + centred("\xb0 light  \xb1 medium  \xb2 dark  \xdb full") + sgr(7, 0))
    return lines


def sunset():
    width, height = 78, 20
    sky = [1, 1, 5, 5, 4, 4, 12, 6, 14, 14]
    sun_x, sun_y, radius = 39, 10.5, 6.5
    lines = [ESC + "[0m"]
    for y in range(height):
        cells = []
        for x in range(width):
            dx, dy = (x - sun_x) / 2.0, y - sun_y
            if y < 11:
                if math.hypot(dx * 2, dy * 2) < radius * 2 and y <= 10:
                    cells.append((FULL, 14, 0))
                    continue
                band = min(len(sky) - 1, y)
                nxt = sky[min(len(sky) - 1, band + 1)]
                shade = SHADE[(x * 7 + y * 3) % 3] if (x + y) % 4 == 0 else FULL
                cells.append((shade, sky[band], nxt & 7) if shade != FULL else (FULL, sky[band], 0))
            else:
                depth = y - 11
                glitter = abs(x - sun_x) < (radius - depth * 0.6) * 2 and (x + depth) % 3 != 0
                if glitter:
                    cells.append((SHADE[1], 14, 1))
                else:
                    wave = SHADE[(x + depth * 2) % 3]
                    cells.append((wave, 9 if depth < 4 else 1, 1 if depth < 4 else 0))
        lines.append(render(cells))
    lines.append(sgr(7, 0) + centred("Sunset over the sea, in four shades"))
    return lines


FRAME_SETS = ["\xda\xbf\xc4\xb3\xc0\xd9", "\xc9\xbb\xcd\xba\xc8\xbc",
              "\xd5\xb8\xcd\xb3\xd4\xbe", "\xd6\xb7\xc4\xba\xd3\xbd"]


def box(frame, x1, y1, x2, y2, fg):
    out = sgr(fg, 0) + goto(x1, y1) + frame[0] + frame[2] * (x2 - x1 - 1) + frame[1]
    for y in range(y1 + 1, y2):
        out += goto(x1, y) + frame[3] + goto(x2, y) + frame[3]
    out += goto(x1, y2) + frame[4] + frame[2] * (x2 - x1 - 1) + frame[5]
    return out


def boxes():
    # The picture places its frames with cursor moves, one frame per line.
    lines = [ESC + "[0m" + ESC + "[2J"]
    colours = [9, 10, 11, 13]
    for i, frame in enumerate(FRAME_SETS):
        lines.append(box(frame, 3 + i * 5, 2 + i * 2, 77 - i * 5, 21 - i * 2, colours[i]))
    lines.append(sgr(15, 1) + goto(30, 11) + "  Four frame sets  " + sgr(7, 0))
    lines.append(sgr(14, 0) + goto(27, 12) + "single, double, and mixed" + sgr(7, 0))
    lines.append(goto(1, 22) + sgr(7, 0) + " ")
    return lines


def palette():
    lines = [ESC + "[0m" + sgr(15, 0) + centred("The sixteen colours on the eight backgrounds"), " "]
    header = "      " + "".join(" %X  " % fg for fg in range(16))
    lines.append(sgr(7, 0) + header)
    for bg in range(8):
        row = sgr(7, 0) + "  %X   " % bg
        for fg in range(16):
            row += sgr(fg, bg) + " %02X " % (fg + 16 * bg)
        lines.append(row + sgr(7, 0))
    lines.append(" ")
    blink = sgr(7, 0) + "  blink " + "".join(sgr(fg, 4, True) + " %02X " % (fg + 16 * 4 + 128) for fg in range(8, 16))
    lines.append(blink + sgr(7, 0))
    return lines


LETTERS = {
    "H": ["## ##", "## ##", "#####", "## ##", "## ##"],
    "A": [" ### ", "## ##", "#####", "## ##", "## ##"],
    "L": ["##   ", "##   ", "##   ", "##   ", "#####"],
    "V": ["## ##", "## ##", "## ##", " ### ", "  #  "],
    "E": ["#####", "##   ", "#### ", "##   ", "#####"],
    "X": ["## ##", " ### ", "  #  ", " ### ", "## ##"],
}


def banner():
    word = "HALVEX"
    lines = [ESC + "[0m", " "]
    rows = [""] * 7
    for letter in word:
        glyph = LETTERS[letter]
        for r in range(7):
            for c in range(6):
                on = r < 5 and c < 5 and glyph[r][c] == "#"
                shadow = r >= 1 and c >= 1 and (r - 1) < 5 and (c - 1) < 5 and glyph[r - 1][c - 1] == "#"
                rows[r] += "F" if on else ("S" if shadow else " ")
    for r, row in enumerate(rows):
        cells = []
        for ch in row:
            if ch == "F":
                cells.append((FULL, [12, 12, 14, 14, 10][min(r, 4)], 0))
            elif ch == "S":
                cells.append((SHADE[0], 8, 0))
            else:
                cells.append((" ", 7, 0))
        lines.append(" " * 20 + render(cells))
    lines.append(" ")
    lines.append(sgr(11, 0) + centred("O N L I N E   A N S I   V I E W E R") + sgr(7, 0))
    return lines


def tune():
    lines = [ESC + "[0m" + sgr(15, 0) + centred("A little tune: press Num Lock on the console to hear it"), " "]
    # A small keyboard of white and black keys.
    for r in range(6):
        row = ""
        for k in range(21):
            black = r < 4 and (k % 7) in (0, 1, 3, 4, 5)
            row += sgr(15, 0) + FULL * 2 + (sgr(8, 0) + "\xdd" if black else sgr(0, 7) + "\xb3")
        lines.append("    " + row[:] + sgr(7, 0))
    lines.append(" ")
    lines.append(sgr(14, 0) + centred("C  E  G  C   -  an arpeggio, then a scale over three lines") + sgr(7, 0))
    # Music: one sequence on one line, then a sequence over three lines.
    lines.append(ESC + "[MT160O3L8CEG>C4<GEC4P8\x0e")
    lines.append(ESC + "[MT200L16O3CDEFG")
    lines.append("AB>CDEFGAB")
    lines.append(">C4\x0e")
    return lines


def sysop():
    lines = [ESC + "[0m", " "]
    lines.append(box(FRAME_SETS[1], 10, 3, 70, 12, 12))
    lines.append(sgr(15, 0) + goto(20, 6) + "Sysop's corner: only callers of level 100")
    lines.append(sgr(15, 0) + goto(20, 7) + "and more ever see this category listed.")
    lines.append(sgr(7, 0) + goto(20, 9) + "Levels come from the drop file the board")
    lines.append(sgr(7, 0) + goto(20, 10) + "writes; a local logon has level 0.")
    lines.append(goto(1, 14) + sgr(7, 0) + " ")
    return lines


def main():
    art = os.path.join(ROOT, "art")
    os.makedirs(art, exist_ok=True)
    pictures = {
        "rainbow.ans": rainbow(), "sunset.ans": sunset(), "boxes.ans": boxes(),
        "palette.ans": palette(), "banner.ans": banner(), "tune.ans": tune(),
        "sysop.ans": sysop(),
    }
    for name, lines in pictures.items():
        write(os.path.join("art", name), lines)
    # List files name their pictures the DOS way: upper case, backslashes. The
    # door matches them to the lower-case files without regard to case.
    write("CATEGORY.DAT", [
        "SHADES.LST,Gradients and shades,0",
        "FRAMES.LST,Boxes frames and colours,0",
        "MUSIC.LST,ANSI music,0",
        "SYSOP.LST,Sysop's corner,100",
    ], ctrl_z=False)
    write("shades.lst", [
        "ART\\RAINBOW.ANS,Shades of the rainbow,0",
        "ART\\SUNSET.ANS,Sunset over the sea,0",
    ], ctrl_z=False)
    write("frames.lst", [
        "ART\\BOXES.ANS,Four frame sets,0",
        "ART\\PALETTE.ANS,The colour chart,0",
        "ART\\BANNER.ANS,The Halvex banner,0",
        "ART\\MEMBERS.ANS,Members only (level 50),50",
    ], ctrl_z=False)
    write("music.lst", [
        "ART\\TUNE.ANS,A little tune (Num Lock on to hear it),0",
    ], ctrl_z=False)
    write("sysop.lst", [
        "ART\\SYSOP.ANS,For sysops only,100",
    ], ctrl_z=False)
    write(os.path.join("art", "members.ans"), [ESC + "[0m" + sgr(10, 0) + centred("Thank you for being a member!")])


if __name__ == "__main__":
    main()
