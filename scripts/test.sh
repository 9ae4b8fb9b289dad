#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The program, every test and the benchmark programs.
"$root/scripts/setup.sh" all benchmarks
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
