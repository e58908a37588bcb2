#!/usr/bin/env python3
"""Makes docs/images/category-menu.png and docs/images/sunset.png for the
README: what a caller sees, drawn by halvex-render --png from the bytes the
door really sent.

The door (build/halvex-viewer, or the directory in HALVEX_BUILD) runs on a
scratch copy of examples/gallery as a board starts a socket door: a DOOR.SYS
for a caller with ANSI, the caller's socket handed over as an inherited descriptor
(HALVEX_COM1=fd:N,raw). This script is that caller: it records every byte
the door sends, presses Enter at the category menu and picks the sunset
from its category, and renders the bytes received up to each screen with
halvex-render --png.

Run it again after changing the gallery or the door's screens:
    python3 tools/make_readme_shots.py
"""
import os
import pathlib
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(os.environ.get("HALVEX_BUILD", "build"))
if not BUILD.is_absolute():
    BUILD = ROOT / BUILD
OUT = ROOT / "docs" / "images"
MENU_END = b"\x1b[10;12H\xc4\xc4>\x1b[10;67H<\xc4\xc4"      # the arrows on the first entry
PROMPT = b"Press <any key> to return to Selection Menu"
DOOR_SYS = ["COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Dana Whitfield", "Portland, OR",
            "503-555-0142", "503-555-0142", "", "10", "17", "12/22/26", "3600", "60", "GR"]


def receive_until(sock, received, marker, after, timeout_s=20):
    """Reads until marker has come after offset `after`; returns its end."""
    deadline = time.monotonic() + timeout_s
    while True:
        at = received.find(marker, after)
        if at >= 0:
            return at + len(marker)
        left = deadline - time.monotonic()
        if left <= 0:
            sys.exit(f"make_readme_shots.py: the door never sent {marker!r}")
        ready, _, _ = select.select([sock], [], [], left)
        if ready:
            chunk = sock.recv(65536)
            if not chunk:
                sys.exit("make_readme_shots.py: the door closed the line")
            received += chunk


def render(stream, png):
    subprocess.run([str(BUILD / "halvex-render"), "--png", str(png), "-"], input=stream, check=True)
    print(f"wrote {png.relative_to(ROOT)}")


def main():
    for tool in ("halvex-viewer", "halvex-render"):
        if not (BUILD / tool).exists():
            sys.exit(f"make_readme_shots.py: build {tool} first (bash scripts/build.sh)")
    OUT.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="halvex-shots-") as scratch:
        gallery = pathlib.Path(scratch) / "gallery"
        shutil.copytree(ROOT / "examples" / "gallery", gallery)
        (gallery / "DOOR.SYS").write_bytes("".join(line + "\r\n" for line in DOOR_SYS).encode())
        (gallery / "door.cfg").write_bytes(b"GAP\r\n.\r\nHalvex Demo BBS\r\nREADME pictures\r\n0\r\n")
        caller, door_end = socket.socketpair()
        env = dict(os.environ, HALVEX_COM1=f"fd:{door_end.fileno()},raw", HALVEX_CONSOLE="none",
                   HALVEX_SOUND="none", HALVEX_NUMLOCK="off")
        door = subprocess.Popen([str(BUILD / "halvex-viewer"), "door.cfg"], cwd=gallery, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                pass_fds=[door_end.fileno()])
        door_end.close()
        received = bytearray()
        try:
            menu = receive_until(caller, received, MENU_END, 0)
            render(bytes(received[:menu]), OUT / "category-menu.png")
            caller.sendall(b"\r")                       # Gradients and shades
            files = receive_until(caller, received, MENU_END, menu)
            caller.sendall(b"2\r")                      # the second entry: the sunset
            picture = receive_until(caller, received, PROMPT, files)
            render(bytes(received[:picture]), OUT / "sunset.png")
            caller.sendall(b" \x1b\x1b")
            door.wait(timeout=20)
        finally:
            if door.poll() is None:
                door.kill()
            caller.close()


if __name__ == "__main__":
    main()
