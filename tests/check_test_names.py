#!/usr/bin/env python3
"""Checks the names of the tests in a build tree: every name is shorter than
120 characters, and the names that CTest lists (found when the test programs
were built) are the very names that the programs list when they are asked
again now. A name that holds a dump of a row's bytes (with a heap address in
it) is different every time it is listed, so it fails the second check.

    check_test_names.py BUILD_DIR [NAME_OF_THIS_CHECK]
"""
import json
import subprocess
import sys

MAX_NAME_CHARS = 120


def ctest_names(build_dir):
    listing = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    return json.loads(listing)["tests"]


def programs_names(programs):
    """Every test each program lists, as Suite.Test."""
    names = set()
    for program in sorted(programs):
        listing = subprocess.run([program, "--gtest_list_tests"], check=True, capture_output=True,
                                 text=True).stdout
        suite = ""
        for line in listing.splitlines():
            # A comment (the row's value, the type) follows two blanks and '#'.
            line = line.split("  #")[0].rstrip()
            if not line:
                continue
            if line.startswith("  "):
                names.add(suite + line.strip())
            else:
                suite = line
    return names


def main():
    build_dir = sys.argv[1]
    this_check = sys.argv[2] if len(sys.argv) > 2 else ""
    tests = [t for t in ctest_names(build_dir) if t["name"] != this_check]
    failures = []
    for t in tests:
        if len(t["name"]) >= MAX_NAME_CHARS:
            failures.append(f"{len(t['name'])} characters: {t['name']}")
    gtest = {t["name"]: t["command"][0] for t in tests
             if any(arg.startswith("--gtest_filter=") for arg in t.get("command", []))}
    listed_again = programs_names(set(gtest.values()))
    for name in sorted(set(gtest) - listed_again):
        failures.append(f"listed by CTest, but not by {gtest[name]} now: {name}")
    for name in sorted(listed_again - set(gtest)):
        failures.append(f"listed by its program now, but not by CTest: {name}")
    for f in failures:
        print(f)
    print(f"{len(tests)} test names checked, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
