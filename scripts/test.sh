#!/usr/bin/env bash
# Builds the door and runs every test. HALVEX_BUILD picks the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh "$@"
build="${HALVEX_BUILD:-build}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
