#!/usr/bin/env bash
# Builds the door and runs it as a local logon on the bundled sample gallery,
# in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
root="$PWD"
cd examples/gallery
exec "$root/build/halvex-viewer" "$root/examples/gallery/door.cfg" LOCAL
