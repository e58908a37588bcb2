#!/usr/bin/env bash
# Builds the door (installing the Debian packages it needs when any is
# missing) and runs it as a local logon on the bundled sample gallery, in this
# terminal. HALVEX_BUILD picks the build directory (default build); the host
# settings (HALVEX_SOUND, HALVEX_NUMLOCK, ...) pass through to the door.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${HALVEX_BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "demo.sh: run me in a terminal: the door draws the sysop's screen here" >&2
  exit 1
fi
echo "Building the door in $build ..."
bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja >/dev/null
# Only the door itself: the demo needs neither the tests nor the benchmarks.
cmake --build "$build" --target halvex-viewer -j "$(nproc)" >/dev/null
echo "Starting the door on examples/gallery. Type a name at the local logon;"
echo "in the menus 2 and 8 move, Enter chooses, Esc goes back; F9 ends the door."
cd examples/gallery
exec "$build/halvex-viewer" door.cfg LOCAL
