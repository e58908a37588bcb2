#!/usr/bin/env python3
"""Checks every #include "..." under src/ against the layers of docs/architecture.md.

Usage: check_layers.py [ROOT]   (ROOT: the source tree, by default this
script's own)

The list is the first code block of the page's "Layers and folders"
section, top layer first. Each layer is a line that starts with its paths
(a folder such as `src/door/io/`, meaning the files directly in it, or a file
pattern such as `src/door/startup.*`; several paths are separated by commas);
an indented line that starts with a folder name such as `dos/` adds that
subfolder of the layer above it. Other lines continue a layer's description.
A line drawn with `─` is a wall: the layers between it and the wall above it
reach the layers below it, down to the next wall, only through the headers
it names (`platform/pc.h`); a wall that names none only marks where the
region ends.

An include fails when it points to a layer above the including file's, when
it crosses a wall through a header the wall does not name, or when either
file is in no layer of the list; and a path of the list that holds no
source fails too, so that the page keeps up with the tree. Each failure is
printed as FILE:LINE: what is wrong, and the script exits with 1.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
HEADER = re.compile(r"\b[\w./-]+\.h\b")
SOURCE_SUFFIXES = {".h", ".cpp", ".c", ".hpp", ".cc"}


class Layer:
    def __init__(self, rank, region, paths):
        self.rank = rank  # 0 is the bottom
        self.region = region  # 0 is the top region
        self.paths = paths  # folders end in "/", under src/ but without it

    @property
    def name(self):
        return self.paths[0]


def page_block(page_text):
    """The lines of the layer list: the first code block of the section."""
    section = page_text.split("\n## Layers and folders", 1)
    if len(section) < 2:
        raise SystemExit('docs/architecture.md: no "## Layers and folders" section')
    match = re.search(r"^```[^\n]*\n(.*?)^```", section[1].split("\n## ", 1)[0], re.S | re.M)
    if not match:
        raise SystemExit('docs/architecture.md: the "Layers and folders" section has no list')
    return match.group(1).splitlines()


def read_layers(page_text):
    """Layers top first, and for each region below a wall the headers it names."""
    layers, walls = [], [None]  # walls[r]: the headers of the wall above region r
    region = 0
    for line in page_block(page_text):
        stripped = line.strip()
        if not stripped:
            continue
        if stripped.startswith("─"):
            region += 1
            walls.append(set(HEADER.findall(stripped)) or None)
            continue
        if stripped.startswith("src/"):
            words = re.split(r"\s{2,}", stripped, maxsplit=1)[0]
            paths = [p.strip().removeprefix("src/") for p in words.split(",") if p.strip()]
            layers.append(Layer(0, region, paths))
            continue
        sub = re.match(r"^ {3}([\w-]+/(?:, [\w-]+/)*)(?:\s{2,}|$)", line)
        if layers and sub:
            parent = next(p for p in layers[-1].paths if p.endswith("/"))
            layers[-1].paths.extend(parent + name for name in sub.group(1).split(", "))
    for rank, layer in enumerate(reversed(layers)):
        layer.rank = rank
    return layers, walls


def pattern_matches(pattern, path):
    """A file pattern's * stands for any part of one name, never a folder."""
    return re.fullmatch(re.escape(pattern).replace(r"\*", "[^/]*"), path) is not None


def path_in(pattern, path):
    """Whether one of a layer's paths (a folder or a file pattern) holds a file."""
    if pattern.endswith("/"):
        return path.startswith(pattern) and "/" not in path[len(pattern) :]
    return pattern_matches(pattern, path)


def layer_of(path, layers):
    """The layer a path under src/ belongs to: a file pattern before a folder."""
    for layer in layers:
        if any(not p.endswith("/") and pattern_matches(p, path) for p in layer.paths):
            return layer
    folder = path.rsplit("/", 1)[0] + "/" if "/" in path else ""
    for layer in layers:
        if folder in layer.paths:
            return layer
    return None


def check(root):
    root = pathlib.Path(root)
    src = root / "src"
    layers, walls = read_layers((root / "docs" / "architecture.md").read_text(encoding="utf-8"))
    failures = []
    files = sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())
    paths = [file.relative_to(src).as_posix() for file in files]
    for layer in layers:
        for pattern in layer.paths:
            if not any(path_in(pattern, path) for path in paths):
                failures.append(f"docs/architecture.md: the list names src/{pattern}, which holds no source")
    for file, path in zip(files, paths):
        own = layer_of(path, layers)
        if own is None:
            failures.append(
                f"src/{path}: its folder is in no layer of docs/architecture.md: "
                "add it to the list there (and its sources to that layer's library in CMakeLists.txt)"
            )
            continue
        for number, text in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(text)
            if not match:
                continue
            included = match.group(1)
            if (src / included).is_file():
                target_path = included
            elif (file.parent / included).is_file():
                target_path = (file.parent / included).resolve().relative_to(src.resolve()).as_posix()
            else:
                failures.append(f'src/{path}:{number}: includes "{included}", which is no file under src/')
                continue
            target = layer_of(target_path, layers)
            where = f'src/{path}:{number}: includes "{included}"'
            if target is None:
                failures.append(f"{where}, which is in no layer of docs/architecture.md")
            elif target.rank > own.rank:
                failures.append(
                    f"{where}: layer {own.name} includes layer {target.name}, which is above it "
                    "in docs/architecture.md; move what both need down to the lower one, "
                    "or reach the upper one through a hook the upper one sets"
                )
            elif target.region == own.region + 1 and walls[target.region] and target_path not in walls[target.region]:
                gate = ", ".join(sorted(walls[target.region]))
                failures.append(
                    f"{where}: layer {own.name} reaches layer {target.name} below the wall "
                    f"only through {gate}; declare there what it needs"
                )
    return failures


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    failures = check(root)
    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} line(s) against the layers of docs/architecture.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
