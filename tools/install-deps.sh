#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need and
# that this machine lacks.
set -euo pipefail
packages=(cmake g++ make clang libclang-rt-14-dev libncurses-dev libgtest-dev
          libbenchmark-dev tmux strace python3 python3-dbfread python3-dbf gdal-bin)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
