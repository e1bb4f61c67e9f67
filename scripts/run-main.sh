#!/usr/bin/env bash
# Builds the engine and runs its own checks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_BUILD_BENCH=OFF
cmake --build build/main -j "$(nproc)"
ctest --test-dir build/main -R 'StaticPlugins' --output-on-failure
