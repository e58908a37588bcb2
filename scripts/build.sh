#!/usr/bin/env bash
# Configures and builds the door the way the project's people build it:
# with the tests and benchmarks, and with warnings as errors. HALVEX_BUILD
# names the build directory (default build), HALVEX_TARGETS the targets to
# build (default all); extra arguments go to cmake's configure step (and
# override these, as -DHALVEX_BENCH=OFF does).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${HALVEX_BUILD:-build}"
cmake -S . -B "$build" -G Ninja -DHALVEX_TESTS=ON -DHALVEX_WERROR=ON "$@" >/dev/null
# shellcheck disable=SC2086  # the targets are words
cmake --build "$build" -j "$(nproc)" ${HALVEX_TARGETS:+--target $HALVEX_TARGETS}
