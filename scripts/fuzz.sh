#!/usr/bin/env bash
# Builds the fuzz target (tests/fuzz/fuzz_source.cpp) with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz, makes the
# seed corpus from the test fixtures, and fuzzes for SECONDS (default 1800).
# Findings (crash-*, timeout-*, oom-*, leak-*) land in build-fuzz/findings/.
#   scripts/fuzz.sh [SECONDS] [more libFuzzer options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/install_missing.sh"
seconds=${1:-1800}
shift || true

install_missing clang libclang-rt-14-dev libfuzzer-14-dev
"$root/scripts/setup.sh" make_seeds  # the seed maker, from the release build

cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSHEAF_SANITIZE=ON -DSHEAF_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build-fuzz" -j"$(nproc)" --target fuzz_source >/dev/null

fuzz=$root/build-fuzz
rm -rf "$fuzz/seeds"
"$root/build/tests/make_seeds" "$fuzz/seeds"
mkdir -p "$fuzz/corpus" "$fuzz/findings"

# Real files are larger than libFuzzer's default 4 KB; 10 s per input is
# far beyond what any input should take.
cd "$fuzz"
ASAN_OPTIONS=detect_leaks=1 nice -n 10 "$fuzz/fuzz_source" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -max_total_time="$seconds" -artifact_prefix="$fuzz/findings/" "$@" \
  "$fuzz/corpus" "$fuzz/seeds"
