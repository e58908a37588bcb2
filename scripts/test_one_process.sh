#!/usr/bin/env bash
# Runs every test program of a build whole, in one process, its tests
# shuffled and each run twice, once for each seed: ctest starts one process
# per test, which hides any state one test leaves behind for the next. The
# programs run side by side, as many at once as there are cores; a failing
# run's output is printed whole.
#
#   bash scripts/test_one_process.sh BUILD_DIR [SEED...]     (default seeds 1 2 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: test_one_process.sh BUILD_DIR [SEED...]}"
shift
seeds=("$@")
((${#seeds[@]})) || seeds=(1 2 3)
logs="$(mktemp -d /tmp/halvex-one-process-XXXXXX)"
trap 'rm -rf "$logs"' EXIT

programs=()
for program in "$build"/tests/test_*; do
    [[ -x "$program" && -f "$program" ]] && programs+=("$program")
done
if ((${#programs[@]} == 0)); then
    echo "no test programs in $build/tests" >&2
    exit 2
fi

run_one() {
    local program="$1" seed="$2" logs="$3"
    local log
    log="$logs/$(basename "$program").$seed.log"
    if timeout 600 "$program" --gtest_shuffle --gtest_random_seed="$seed" --gtest_repeat=2 >"$log" 2>&1; then
        echo "ok      $(basename "$program") seed $seed"
    else
        echo "FAILED  $(basename "$program") seed $seed"
        touch "$log.failed"
    fi
}
export -f run_one

for seed in "${seeds[@]}"; do
    for program in "${programs[@]}"; do printf '%s %s\n' "$program" "$seed"; done
done | xargs -P "$(nproc)" -L 1 bash -c 'run_one "$0" "$1" '"$logs"

failed=0
for marker in "$logs"/*.failed; do
    [ -e "$marker" ] || continue
    failed=1
    echo "===== ${marker%.failed}"
    cat "${marker%.failed}"
done
exit "$failed"
