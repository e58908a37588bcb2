#!/usr/bin/env python3
"""scripts/check_layers.py on a small tree with one fault of each kind.

The tree (fixture/) has an include that points up, one that crosses a wall
through a header the wall does not name, one of a file that is not there,
one into a folder the page does not list and that folder itself, and a
folder the page lists that the tree does not have; the
includes that are allowed (an entry that sees everything, a header the wall
names, a neutral layer under the wall, a part of a layer including its
parent) must not be reported. What the script prints must be expected.txt,
line for line, and it must fail.
Usage: check_layers_test.py SOURCE_DIR
"""

import pathlib
import subprocess
import sys

source = pathlib.Path(sys.argv[1])
here = source / "tests" / "scripts" / "check_layers"
run = subprocess.run(
    [sys.executable, str(source / "scripts" / "check_layers.py"), str(here / "fixture")],
    capture_output=True,
    text=True,
)
expected = (here / "expected.txt").read_text(encoding="utf-8")
failed = False
if run.returncode != 1:
    print(f"check_layers.py exited with {run.returncode}, not 1\n{run.stderr}")
    failed = True
if run.stdout != expected:
    got, want = run.stdout.splitlines(), expected.splitlines()
    for line in want:
        if line not in got:
            print(f"not reported: {line}")
    for line in got:
        if line not in want:
            print(f"reported, not expected: {line}")
    failed = True
sys.exit(1 if failed else 0)
