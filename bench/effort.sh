#!/usr/bin/env bash
# Size and encode time of plux cx at every --effort level.
#
#   bench/effort.sh [--plux PATH] [--levels "1 2 ..."] [CORPUS_DIR]
#
# Every .tga/.ras image of the corpus (default ../shared/corpus) is coded at
# each level, once on one analysis thread (-j 1) and once on every core, and
# every file is decoded and compared byte for byte with its source. Bits per
# byte are total coded bytes x 8 / total source file bytes; times are wall
# seconds of all the encodes of the corpus, whole processes.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
plux="$here/build/plux"
levels="1 2 3 4 5 6 7 8 9"
while [[ $# -gt 0 ]]; do
    case "$1" in
        --plux) plux=$2; shift 2 ;;
        --levels) levels=$2; shift 2 ;;
        *) break ;;
    esac
done
corpus=${1:-"$here/../shared/corpus"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { date +%s.%N; }

echo "| level | coded bytes | bits per byte | encode s, 1 thread | encode s, all cores |"
echo "|---:|---:|---:|---:|---:|"
for level in $levels; do
    source_bytes=0
    coded_bytes=0
    for threads in 1 0; do
        opt=()
        [[ $threads -eq 1 ]] && opt=(-j 1)
        start=$(seconds)
        for f in "$corpus"/*.tga "$corpus"/*.ras; do
            "$plux" cx -q --effort "$level" "${opt[@]}" "$f" "$work/$(basename "$f").plx" >/dev/null
        done
        end=$(seconds)
        t[$threads]=$(echo "$end - $start" | bc)
    done
    for f in "$corpus"/*.tga "$corpus"/*.ras; do
        b=$(basename "$f")
        "$plux" e -q "$work/$b.plx" "$work/$b" >/dev/null
        cmp -s "$f" "$work/$b" || { echo "decode of $b at level $level differs" >&2; exit 1; }
        source_bytes=$((source_bytes + $(stat -c %s "$f")))
        coded_bytes=$((coded_bytes + $(stat -c %s "$work/$b.plx")))
    done
    printf "| %d | %d | %.4f | %.2f | %.2f |\n" "$level" "$coded_bytes" \
        "$(echo "$coded_bytes * 8 / $source_bytes" | bc -l)" "${t[1]}" "${t[0]}"
done
