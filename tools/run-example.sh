#!/usr/bin/env bash
# Builds the program and runs it on a scratch copy of the example input set,
# in this terminal. The outputs stay in the scratch folder it names.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target cartavel
scratch=$(mktemp -d /tmp/cartavel-example.XXXXXX)
cp examples/* "$scratch"/
bin="$PWD/build/cartavel"
cd "$scratch"
status=0
"$bin" || status=$?
echo "cartavel ended with status $status; its files are in $scratch"
ls "$scratch"
exit "$status"
