#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: once in the release build,
# once more built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan),
# where any report, a leak included, fails the test that caused it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The program, every test and the benchmark programs.
"$root/scripts/setup.sh" all benchmarks
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"

cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHEAF_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" -j"$(nproc)" >/dev/null
cd "$root/build-asan"
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$(nproc)"
