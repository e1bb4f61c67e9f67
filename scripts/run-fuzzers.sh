#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for the
# given number of seconds. Any crash fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

if ! ls fuzz/fuzz_*.cpp >/dev/null 2>&1; then
  echo "fuzz: no targets"
  exit 0
fi

san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
  -DKEL_BUILD_TESTS=OFF -DKEL_BUILD_BENCH=OFF -DKEL_BUILD_FUZZERS=ON
targets=$(for f in fuzz/fuzz_*.cpp; do basename "$f" .cpp; done)
cmake --build build/fuzz -j "$(nproc)" --target $targets

failed=0
for t in $targets; do
  corpus=build/fuzz/corpus-$t
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$t" ] && seeds=("fuzz/seeds/$t")
  echo "fuzz: $t for ${seconds}s"
  if ! build/fuzz/fuzz/$t -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 "$corpus" "${seeds[@]}" > "build/fuzz/$t.log" 2>&1; then
    echo "fuzz: $t FAILED"; tail -n 40 "build/fuzz/$t.log"; failed=1
  else
    grep -E 'stat::number_of_executed_units|Done' "build/fuzz/$t.log" | tail -n 2 || true
  fi
done
[ $failed -eq 0 ] && echo "fuzz: all targets passed"
exit $failed
