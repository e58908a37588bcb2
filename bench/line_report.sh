#!/usr/bin/env bash
# The caller's line at a glance: builds the benchmarks and prints the door
# path against the local emulation and cat, the 2400 bps pacing error, and
# the idle door's CPU use and key latency (from bench_idle).
#
#   bench/line_report.sh            (HALVEX_BUILD names the build directory)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${HALVEX_BUILD:-build}"
cmake --build "$build" --target bench_line bench_idle >/dev/null
"$build/bench/bench_line" --benchmark_color=false 2>/dev/null |
    grep -E '^(BM_|door path)' | sed 's/  */ /g'
"$build/bench/bench_idle" --benchmark_color=false 2>/dev/null |
    grep -E '^BM_' | sed 's/  */ /g'
