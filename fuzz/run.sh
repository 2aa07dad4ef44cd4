#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) in build-fuzz and runs each for a
# bounded time, in parallel, on corpora grown from the project's own seeds.
#   fuzz/run.sh [SECONDS per target, default 60] [TARGET ...]   (default: every target)
# FUZZ_CORES="11 12 13 14" pins the targets, in order, to those cores (taskset),
# so that each has a core of its own for a measurement.
# A finding leaves its input as build-fuzz/findings/<target>/crash-*; keep it
# under tests/data/ with a test that runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=build-fuzz

CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLUX_FUZZ=ON -DPLUX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

rm -rf "$build/seeds"
bash fuzz/make_seeds.sh "$build/plux" "$build/seeds"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for binary in "$build"/fuzz/*_fuzz; do targets+=("$(basename "$binary")"); done
fi
seeds_of() {
    case $1 in
        compress_image_fuzz) echo "$build/seeds/images" ;;
        *) echo "$build/seeds/compressed" ;;
    esac
}

read -r -a cores <<<"${FUZZ_CORES:-}"
# compress_image codes and restores its whole input, at a cost that grows
# with the input's length, and libFuzzer lets inputs grow to 4096 bytes
# (the default): from the seeds its rate fell to 2,650 a second in half an
# hour, against 3,970 in ten minutes with 1200 bytes and no less coverage.
flags_of() {
    case $1 in
        compress_image_fuzz) echo "-max_len=1200" ;;
    esac
}

pids=()
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    pin=()
    if [ -n "${cores[$i]:-}" ]; then pin=(taskset -c "${cores[$i]}"); fi
    corpus=$build/corpus/$target
    findings=$build/findings/$target
    mkdir -p "$corpus" "$findings"
    # -timeout: a run of any input here takes milliseconds, so ten seconds is a hang.
    # -entropic_scale_per_exec_time: an input's share of the mutations falls
    # with its run time, so the few slow inputs (a large image that decodes
    # cheaply per byte) no longer take most of the time; compress_image ran
    # twice as many inputs a second with no less coverage.
    # -entropic_feature_frequency_threshold, -entropic_number_of_rarest_features:
    # every feature a run reaches is looked up in the list of rare features,
    # one by one; with the defaults (features seen fewer than 255 times, at
    # least 100 of them) the list ran to thousands and the look-ups took half
    # of compress_image's time.
    "${pin[@]}" "$build/fuzz/$target" "$corpus" "$(seeds_of "$target")" -max_total_time="$seconds" -timeout=10 \
        -entropic_scale_per_exec_time=1 \
        -entropic_feature_frequency_threshold=8 -entropic_number_of_rarest_features=20 \
        -rss_limit_mb=4096 -artifact_prefix="$findings/" -print_final_stats=1 $(flags_of "$target") \
        >"$build/$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    wait "${pids[$i]}" || status=1
    echo "== ${targets[$i]}"
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|ERROR|SUMMARY' \
        "$build/${targets[$i]}.log" | tail -7
done
exit $status
