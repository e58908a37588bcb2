#!/usr/bin/env bash
# Whole-process speed of halvex-render against libvterm on the same bytes:
# a 20 MB generated ANSI-art stream, each program started RUNS times in turn
# (A B A B ...) after one warm-up, output thrown away; prints the median wall
# time of each and the ratio of the medians, then the peak resident memory of
# halvex-render on a 1 MB file.
#
#   bench/render_vs_vterm.sh [BUILD_DIR] [RUNS]     (default: build 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-5}"
render="$build/halvex-render"
vterm="$build/bench/tool_vterm_render"
gen="$build/bench/bench_emulation"
for f in "$render" "$vterm" "$gen"; do
    [[ -x "$f" ]] || { echo "render_vs_vterm: $f is missing (build with benchmarks and libvterm-dev)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$gen" --write-stream "$work/big.ans" $((20 * 1024 * 1024))
"$gen" --write-stream "$work/small.ans" $((1024 * 1024))

# Seconds of wall time for one run of the command, output discarded.
wall() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

wall "$render" "$work/big.ans" >/dev/null
wall "$vterm" "$work/big.ans" >/dev/null
: >"$work/render.times"
: >"$work/vterm.times"
for ((i = 0; i < runs; i++)); do
    wall "$render" "$work/big.ans" >>"$work/render.times"
    wall "$vterm" "$work/big.ans" >>"$work/vterm.times"
done
r=$(median <"$work/render.times")
v=$(median <"$work/vterm.times")
echo "20 MB stream, median of $runs runs: halvex-render ${r}s, libvterm ${v}s, ratio $(awk -v a="$v" -v b="$r" 'BEGIN { printf "%.2f", a / b }')x (target 4x)"

if [[ -x /usr/bin/time ]]; then
    rss=$(/usr/bin/time -v "$render" "$work/small.ans" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
    echo "halvex-render on a 1 MB file: maximum resident set size ${rss} kB"
fi
