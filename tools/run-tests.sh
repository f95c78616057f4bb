#!/usr/bin/env bash
# Builds and runs every test: the plain build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded work under
# ThreadSanitizer, then each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=${JOBS:-$(nproc)}

cmake -S . -B build -DCARTAVEL_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -DCARTAVEL_SANITIZE=ON -DCARTAVEL_WERROR=ON \
      -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs")

# The work split over threads under ThreadSanitizer: its unit tests and the
# whole run on a small generated set.
cmake -S . -B build-tsan -DCARTAVEL_TSAN=ON -DCARTAVEL_WERROR=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target threads_test bench_run
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/threads_test
(cd "$(mktemp -d)" && TSAN_OPTIONS=halt_on_error=1 \
   "$OLDPWD/build-tsan/tools/bench_run" --items 20000 >/dev/null)
echo "ThreadSanitizer runs clean"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCARTAVEL_FUZZ=ON \
      -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j"$jobs"
seconds=${FUZZ_SECONDS:-60}
for target in build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(mktemp -d)
  seeds="tests/fuzz/corpus/$name"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "fuzzing $name for ${seconds}s"
  (cd "$(mktemp -d)" && "$OLDPWD/$target" -max_total_time="$seconds" \
      -print_final_stats=0 "$corpus" 2>"$corpus.log") || {
    tail -n 50 "$corpus.log"; exit 1; }
done
echo "fuzz targets ran clean"
