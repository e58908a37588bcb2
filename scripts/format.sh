#!/usr/bin/env bash
# Formats every C and C++ source the repository tracks with .clang-format;
# with --check it changes nothing and fails, naming the files, when any
# source is not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
    unformatted=()
    for f in "${sources[@]}"; do
        clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
    done
    if ((${#unformatted[@]})); then
        printf 'not formatted (run bash scripts/format.sh): %s\n' "${unformatted[@]}" >&2
        exit 1
    fi
else
    clang-format -i "${sources[@]}"
fi
