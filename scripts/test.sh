#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the address and
# undefined-behaviour sanitizer build, the thread-sanitizer run of the screen readers,
# the format check and the fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/check-format.sh

jobs=$(nproc)
for preset in release asan; do
  echo "=== $preset build ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset tests ==="
  ctest --preset "$preset" -j "$jobs"
done

# The worker threads that read a screen, under the thread sanitizer: only the tests that
# exercise them are built and run.
echo "=== tsan build and tests ==="
cmake --preset tsan
cmake --build --preset tsan -j "$jobs" --target test_screen_loader test_imaging_jpeg_scaling
ctest --preset tsan -j "$jobs"

if [ -x fuzz/run.sh ]; then
  echo "=== fuzzers ==="
  cmake --preset fuzz
  cmake --build --preset fuzz -j "$jobs"
  # Regression inputs, then the same inputs every run; fuzz/explore.sh SECONDS explores.
  fuzz/run.sh build/fuzz
fi
echo "All builds and tests passed."
