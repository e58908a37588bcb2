#!/usr/bin/env bash
# Configures and builds the door. HALVEX_BUILD names the build directory
# (default build); extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${HALVEX_BUILD:-build}"
cmake -S . -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
