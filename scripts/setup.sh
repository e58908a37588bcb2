#!/usr/bin/env bash
# Installs the Debian packages that building and testing the door need, when
# any is missing. Nothing else is downloaded. telnet and x11-utils (luit) are
# the real clients the tests call the door with.
set -euo pipefail
packages=(g++ clang cmake ninja-build pkg-config libgtest-dev libgmock-dev
          libbenchmark-dev libncurses-dev libvterm-dev libasound2-dev libpng-dev libarchive-dev tmux
          python3 python3-pexpect libclang-rt-14-dev clang-format util-linux procps
          telnet x11-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
