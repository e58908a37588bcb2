#!/usr/bin/env bash
# Builds the door (installing the Debian packages it needs when any is
# missing) and runs it as a local logon on the bundled sample gallery, in this
# terminal. HALVEX_BUILD picks the build directory (default build); the host
# settings (HALVEX_SOUND, HALVEX_NUMLOCK, ...) pass through to the door.
#
# A local logon has security level 0, which hides the sample's entries for
# levels 50 and 100. With a level as its word (bash scripts/demo.sh 100) the
# door runs instead for a local caller of that level, from a DOOR.SYS that
# says COM0: (a caller at the console), written to a scratch directory.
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
if [ -z "${1:-}" ]; then
  echo "Starting the door on examples/gallery. Type a name at the local logon;"
else
  echo "Starting the door on examples/gallery for a local caller of level $1;"
fi
echo "in the menus 2 and 8 move, Enter chooses, Esc goes back; F9 ends the door."
cd examples/gallery
level="${1:-}"
if [ -z "$level" ]; then
  exec "$build/halvex-viewer" door.cfg LOCAL
fi
case "$level" in
  *[!0-9]*) echo "demo.sh: the word after demo.sh is a security level, such as 100" >&2; exit 1 ;;
esac
node="$(mktemp -d /tmp/halvex-demo-XXXXXX)"
trap 'rm -rf "$node"' EXIT
printf '%s\r\n' "COM0:" 0 8 1 38400 Y Y Y Y "Demo Sysop" "Demo City" 555-0100 555-0100 "" "$level" 1 \
  12/25/26 3600 60 GR > "$node/DOOR.SYS"
printf 'GAP\r\n%s/\r\nHalvex Demo BBS\r\nsample gallery\r\n0\r\n' "$node" > "$node/door.cfg"
"$build/halvex-viewer" "$node/door.cfg"
