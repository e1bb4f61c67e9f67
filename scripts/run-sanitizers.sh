#!/usr/bin/env bash
# Builds the product's test programs and the glass-to-glass benchmark with
# AddressSanitizer and UndefinedBehaviorSanitizer (gcc, build/asan) and runs
# them: the device, transmitter, records, host SDK, web API and engine tests,
# then the benchmark for a few seconds at 2160p. The first finding ends the
# program it is in and fails the run. Needs an X server (DISPLAY), as the
# suite does.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Warnings are the main build's business: the sanitizers' code generation
# makes gcc's flow warnings see paths that are not there.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" -DKEL_WERROR=OFF \
  -DKEL_BUILD_TESTS=ON -DKEL_BUILD_BENCH=ON -DKEL_BUILD_FUZZERS=OFF
programs="device_tests transmitter_tests records_tests hostsdk_tests websrv_tests engine_tests"
cmake --build build/asan -j "$jobs" --target $programs GlassToGlassBench

# No leak check: GLib and GStreamer keep process-long blocks (interned
# strings, the registry, elements' caches) that LeakSanitizer reports as
# direct leaks from inside those libraries, differing with the elements a
# test touches; a suppression broad enough for them would hide our own
# GStreamer leaks as well. Leaks of ours are what the valgrind tests of the
# main build look for.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# Programs not built here have a placeholder test of their own. Running out
# of descriptors on purpose also starves the sanitizer's own memory checks,
# which then report an object that is there as invalid.
excluded='_NOT_BUILT$|^AcceptFailure\.BacksOffAndRecovers$'
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600 -E "$excluded"

# A few seconds of a 2160p29.97 session of each sender, torn down as in the
# benchmark's full runs.
echo "sanitizers: glass-to-glass at 2160p"
timeout 600 build/asan/bench/GlassToGlassBench 2 3840 2160 4 1
echo "sanitizers: passed"
