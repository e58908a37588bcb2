#!/usr/bin/env bash
# Runs every fuzz target of a build for a while from its seed corpus in
# fuzz/corpus/<target>/, as many at once as there are cores. A crash, a hang
# or a leak that a target finds fails the run; the input that shows it is
# kept in the build directory (fuzz-findings/) and named in the output.
#
#   bash scripts/fuzz.sh BUILD_DIR [SECONDS_EACH]     (default 30 seconds)
#
# The build must have been configured with -DHALVEX_FUZZ=ON (clang). New
# inputs the fuzzers find go to a scratch directory, never into the corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: fuzz.sh BUILD_DIR [SECONDS_EACH]}"
seconds="${2:-30}"
findings="$build/fuzz-findings"
scratch="$(mktemp -d /tmp/halvex-fuzz-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$findings"

targets=()
for program in "$build"/fuzz/fuzz_*; do
  [ -x "$program" ] && targets+=("$(basename "$program")")
done
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets in $build/fuzz (configure it with -DHALVEX_FUZZ=ON)" >&2
  exit 2
fi

run_one() {
  local target="$1" corpus="fuzz/corpus/$1"
  if [ ! -d "$corpus" ]; then
    echo "$target: no seed corpus in $corpus" >&2
    return 1
  fi
  mkdir -p "$scratch/$target"
  # -timeout: one input that takes this long is a hang.
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$findings/$target-" "$scratch/$target" "$corpus" >"$scratch/$target.log" 2>&1; then
    echo "$target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$target.log" | grep -o '[0-9]*$') runs, nothing found"
  else
    echo "$target: FOUND A FAULT" >&2
    tail -n 40 "$scratch/$target.log" >&2
    return 1
  fi
}
export -f run_one
export build seconds findings scratch

printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one {}'
