#!/usr/bin/env bash
# Installs the dependencies, builds everything with warnings as errors and
# runs the whole test suite, then the product's tests again built with
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for
# a short fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_WERROR=ON
cmake --build build/ci -j "$jobs"

# Window capture and "play://" need an X server; give the suite its own.
# -noreset: by default the server resets when its last client leaves, and a
# client connecting meanwhile (a "play://" sink, a capture) is refused.
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:97
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

ctest --test-dir build/ci --output-on-failure -j "$jobs" --timeout 600

bash scripts/run-sanitizers.sh

bash scripts/run-fuzzers.sh "${KEL_FUZZ_SECONDS:-20}"
