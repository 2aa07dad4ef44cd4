# Builds plux and runs the tests: the Release build, with the installed
# library used by the example program; the library's thread test under
# ThreadSanitizer; a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (no recovery: the first report fails its test),
# which catches reads outside a table, overflows and leaks that a passing
# Release test cannot show; and a clang build of the portable path alone
# (PLUX_PORTABLE: no AVX2 build, no inline assembly, no SSE2 intrinsics),
# which an AVX2 machine would otherwise never run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== Release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPLUX_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== The installed library, used by the example program"
bash examples/run.sh build

# With clang: GCC's run-time choice of vector builds resolves them before
# the sanitizer's run time has started.
echo "== ThreadSanitizer: two library calls on two threads at once"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLUX_TESTS=ON -DPLUX_LIBRARY=OFF \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
  >/dev/null
cmake --build build-tsan -j"$jobs" --target test_api
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/test_api --gtest_filter='Api.Threads*'

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLUX_TESTS=ON -DPLUX_SANITIZE=ON -DPLUX_LIBRARY=OFF >/dev/null
cmake --build build-asan -j"$jobs"
export UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-asan --output-on-failure -j"$jobs"

# One build serves two checks: clang, whose optimiser and warnings differ
# from GCC's, and the portable path alone (PLUX_PORTABLE: no AVX2 build, no
# inline assembly, no SSE2 intrinsics), which the GCC builds above never
# run on an AVX2 machine. Together they cost one build on the script's
# two-core budget.
echo "== clang build of the portable path"
cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DPLUX_TESTS=ON -DPLUX_LIBRARY=OFF -DPLUX_PORTABLE=ON \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-clang -j"$jobs"
ctest --test-dir build-clang --output-on-failure -j"$jobs"
