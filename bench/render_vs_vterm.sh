#!/usr/bin/env bash
# Whole-process speed of halvex-render against libvterm on the same bytes:
# a 20 MB generated ANSI-art stream, each program started RUNS times in turn
# (A B A B ...) after one warm-up, output thrown away; prints the lowest and
# median wall time of each, and the ratio libvterm / halvex-render of each
# round (lowest and median), then the peak resident memory of halvex-render
# on a 1 MB file and on the 20 MB file (flat when the emulation keeps
# nothing of what it has drawn).
#
#   bench/render_vs_vterm.sh [BUILD_DIR] [RUNS]     (default: build 11)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-11}"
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
: >"$work/ratios"
for ((i = 0; i < runs; i++)); do
    r=$(wall "$render" "$work/big.ans")
    v=$(wall "$vterm" "$work/big.ans")
    echo "$r" >>"$work/render.times"
    echo "$v" >>"$work/vterm.times"
    awk -v a="$v" -v b="$r" 'BEGIN { printf "%.3f\n", a / b }' >>"$work/ratios"
done
lowest() { sort -n | head -1; }
echo "20 MB stream, $runs rounds: halvex-render $(lowest <"$work/render.times")s lowest, $(median <"$work/render.times")s median;" \
    "libvterm $(lowest <"$work/vterm.times")s lowest, $(median <"$work/vterm.times")s median;" \
    "ratio per round $(median <"$work/ratios")x median, $(lowest <"$work/ratios")x lowest (target 10x)"

if [[ -x /usr/bin/time ]]; then
    for f in small big; do
        rss=$(/usr/bin/time -v "$render" "$work/$f.ans" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
        echo "halvex-render on the $f file: maximum resident set size ${rss} kB"
    done
fi
