#!/usr/bin/env bash
# Builds plux and runs every test twice: the Release build, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (no recovery: the first
# report fails its test), which catches reads outside a table, overflows and
# leaks that a passing Release test cannot show.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== Release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPLUX_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLUX_TESTS=ON -DPLUX_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
export UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-asan --output-on-failure -j"$jobs"
