#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target in fuzz/corpus/<target>/: a
few small inputs of the kind each parser really meets (pictures of the
sample gallery and pictures as sysops have them, the drop files of the test
fixtures, list files, music, what terminals and telnet clients send), each
with the leading bytes its target reads as choices. The fuzzers start from
these instead of from nothing, so a short run already reaches deep.

Run it from anywhere: python3 tools/make_fuzz_corpus.py
"""
import os
import shutil

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
GALLERY = os.path.join(ROOT, "examples", "gallery")
FIXTURES = os.path.join(ROOT, "tests", "door", "session", "fixtures")
ESC = b"\x1b"
MAX_SEED_BYTES = 4096   # a seed stays small: the fuzzer grows what it needs


def read(*parts):
    with open(os.path.join(*parts), "rb") as f:
        return f.read()


def sauce(title):
    """A SAUCE record after Ctrl-Z, as drawing programs append it."""
    record = b"SAUCE00" + title.ljust(35)[:35] + b"Artist".ljust(20) + b"Group".ljust(20) + b"20261225"
    return b"\x1a" + record.ljust(128, b"\0")


def sauce_record(title, tflags=0, width=80, font=b""):
    """A whole SAUCE record of character data, with its flags, width and font."""
    record = (b"SAUCE00" + title.ljust(35)[:35] + b"Artist".ljust(20) + b"Group".ljust(20) + b"20261225" +
              (1000).to_bytes(4, "little") + bytes([1, 1]) + width.to_bytes(2, "little") +
              (25).to_bytes(2, "little") + b"\0" * 5 + bytes([tflags]) + font.ljust(22, b"\0"))
    return b"\x1a" + record


def long_colour_row():
    """One row of 80 cells with a colour change before every cell."""
    return b"".join(ESC + b"[%d;%dm\xdb" % (30 + i % 8, 40 + (i * 3) % 8) for i in range(80)) + b"\r\n"


def pictures():
    """ANSI pictures: the sample gallery's and the kinds sysops have."""
    shots = {name: read(GALLERY, "art", name)[:MAX_SEED_BYTES] for name in
             ("banner.ans", "boxes.ans", "tune.ans", "sysop.ans")}
    shots["colour_row_sauce.ans"] = ESC + b"[2J" + long_colour_row() * 3 + sauce(b"Colour row")
    shots["lf_only_blank_rows.ans"] = b"\xc9\xcd\xcd\xbb\n\xba  \xba\n\n\n\xc8\xcd\xcd\xbc\n"
    shots["glyphs_and_cursor.ans"] = (b"\x01\x02\x03\x04\x05\x06\x0b\x0e\x0f\x10\x1f\r\n" + ESC + b"[s" +
                                     ESC + b"[10;20H" + ESC + b"[1;33;44mHi" + ESC + b"[u" + ESC + b"[K" +
                                     ESC + b"[3A" + ESC + b"[5C" + ESC + b"[0m\r\n")
    shots["music_line.ans"] = (b"@hidden line\r\n" + ESC + b"[MFT180L8O3CDEFGAB>C\x0e\r\n" +
                               b"after the tune\r\n" + ESC + b"[M" + b"L4C\r\nD\x0e rest\r\n")
    return shots


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data[:MAX_SEED_BYTES])


def main():
    shutil.rmtree(CORPUS, ignore_errors=True)
    shots = pictures()
    for i, (name, data) in enumerate(sorted(shots.items())):
        # fuzz_ansi: the first byte cuts the rest into writes.
        write("fuzz_ansi", name, bytes([i * 37 % 256]) + data)
        # fuzz_display_lines: the first byte picks the line rules.
        write("fuzz_display_lines", name, bytes([i % 2]) + data)

    # fuzz_listfile: the first byte picks the pieces (and, bit 7, a menu run).
    for i, name in enumerate(("CATEGORY.DAT", "shades.lst", "frames.lst", "music.lst", "sysop.lst")):
        write("fuzz_listfile", name, bytes([(i * 5) | (0x80 if i % 2 else 0)]) + read(GALLERY, name))
    # Three-byte pieces: the CR LF of the first line ends a piece, and a lone LF follows.
    write("fuzz_listfile", "crlf_at_piece_end.lst", b"\x02A.ANS,On,0\r\n\nB.ANS,Two,0\r\n")
    write("fuzz_listfile", "odd_lines.lst", b"\x83NO_COMMA_LINE\r\nA.ANS,desc,-5\r\nB.ANS,,99999\nC.ANS,long " +
          b"x" * 300 + b",0\r\n\x1aafter the end\r\n")

    # fuzz_dropfiles: a reader (0-7), a split for PCBOARD.SYS, the file.
    readers = [("DOOR.SYS", "synchronet"), ("DORINFO1.DEF", "synchronet"), ("CHAIN.TXT", "synchronet"),
               ("CALLINFO.BBS", "synchronet"), ("SFDOORS.DAT", "synchronet"), ("HALVEX.SYS", "synchronet"),
               ("DOOR32.SYS", "synchronet")]
    for index, (name, board) in enumerate(readers):
        write("fuzz_dropfiles", name, bytes([index, 0]) + read(FIXTURES, board, name))
    write("fuzz_dropfiles", "door_sys_lf_only", bytes([0, 0]) + read(FIXTURES, "mystic", "door.sys"))
    pcboard = read(FIXTURES, "pcboard", "PCBOARD.SYS")
    write("fuzz_dropfiles", "PCBOARD.SYS", bytes([7, len(pcboard) // 2]) + pcboard +
          read(FIXTURES, "pcboard", "USERS")[:MAX_SEED_BYTES - len(pcboard) - 2])

    # fuzz_config: bit 0 a local logon, bits 1-3 which drop file the bytes
    # also are; then the configuration file.
    for index, kind in enumerate(("GAP", "RBBS", "WWIV", "WC", "SF", "HALVEX", "DOOR32", "PCB")):
        config = kind.encode() + b"\r\nC:\\\r\nHalvex Test BBS\r\n-\r\n" + (b"19200" if index == 3 else b"0") + b"\r\n"
        write("fuzz_config", kind.lower() + ".cfg", bytes([index << 1 | (index == 0)]) + config)
    write("fuzz_config", "gallery_door.cfg", bytes([0]) + read(GALLERY, "door.cfg"))

    # fuzz_music: texts split at 0Eh, as they stand in pictures.
    tune = read(GALLERY, "art", "tune.ans")
    start = tune.find(ESC + b"[M")
    write("fuzz_music", "gallery_tune", tune[start + 3:start + 3 + 400] if start >= 0 else b"T120L8CDE")
    write("fuzz_music", "settings", b"T255L64O6MSC#D+E-.\x0eMLT32L1P1...\x0eMBN37N0N84<>\x0e")
    write("fuzz_music", "ctrl_c", b"\x03T60L1CDEFGAB")

    # fuzz_caller_keys and fuzz_chat: what a caller's terminal sends.
    write("fuzz_caller_keys", "cursor_keys", ESC + b"[A" + ESC + b"[B" + ESC + b"OA" + ESC + b"[C2\r\n8\r")
    write("fuzz_caller_keys", "enter_crlf_and_esc", b"Y\r\n\r\n" + ESC + b" " + ESC + b"[" + ESC)
    write("fuzz_caller_keys", "page_home_end", ESC + b"[5~" + ESC + b"[6~" + ESC + b"[H" + ESC + b"[1~" + ESC +
          b"[7~" + ESC + b"OH" + ESC + b"[F" + ESC + b"[4~" + ESC + b"[8~" + ESC + b"OF" + ESC + b"[6" + ESC + b"[2~")
    write("fuzz_caller_keys", "lone_lf_enter", b"2\n\n\r\n\r\r\n\n8")
    write("fuzz_chat", "both_typing", b"Hello sysop\r\xffH\xffi\xff!\xff\r" + b"x" * 90 + b"\x08\x08\xff\x1b")
    write("fuzz_chat", "sysop_keys", b"\x00\x44abc\xff\x00\x3b\xff\x08\r\n\x07\x1b[2J")

    # fuzz_terminal_probe: the first byte cuts the rest into reads; what
    # terminals answer to the door's questions, with typing around it.
    write("fuzz_terminal_probe", "utf8_vt", b"\x02" + ESC + b"[1;2R" + ESC + b"[5;10R")
    write("fuzz_terminal_probe", "ansi_bbs", b"\x00" + ESC + b"[24;3R" + ESC + b"[1;1R")
    write("fuzz_terminal_probe", "typing_around", b"\x03y" + ESC + b"[A" + ESC + ESC + b"[1;2Rx\r" + ESC +
          b"[12345;1R" + ESC + b"[5;10R" + ESC + b"[7;7R" + ESC)

    # fuzz_keys_host: what the sysop's terminal sends (xterm, the Linux console).
    write("fuzz_keys_host", "xterm_keys", ESC + b"[20~" + ESC + b"[21~" + ESC + b"[H" + ESC + b"OH" + ESC +
          b"[1;5A" + ESC + b"d" + b"\xc3\xa9q")
    write("fuzz_keys_host", "linux_console", ESC + b"[[A" + ESC + b"[[J" + ESC + b"[1~" + ESC + b"[17~\x7f\x03")

    # fuzz_line: a split, then what a telnet client sends; as a whole, a line value.
    write("fuzz_line", "telnet_negotiation", b"\x05\xff\xfb\x01\xff\xfd\x03\xff\xfb\x18\xff\xfa\x18\x00xterm" +
          b"\xff\xf0Hi\r\x00\xff\xff\r\n")
    write("fuzz_line", "utf8_text", b"\x03\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xc3\xa9\xf0\x9f\x98\x80" +
          ESC + b"[1;31m\xdb\xb0")
    write("fuzz_line", "line_value", b"tcp:127.0.0.1:2323,telnet,utf8,vt,hangup")
    write("fuzz_line", "fd_value", b"fd:5,raw,pace")

    # fuzz_sauce: the ends of pictures, with and without a record.
    for name, data in sorted(shots.items()):
        write("fuzz_sauce", name, data[-MAX_SEED_BYTES:])
    write("fuzz_sauce", "ice_record", b"x" + sauce_record(b"Ice", tflags=1, font=b"IBM VGA"))
    write("fuzz_sauce", "wide_record", b"x" + sauce_record(b"Wide", width=132, font=b"Amiga Topaz 1"))


if __name__ == "__main__":
    main()
