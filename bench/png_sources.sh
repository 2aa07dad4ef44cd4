#!/usr/bin/env bash
# plux on PNG sources: sizes against the source and its peers, and the
# restored PNG's size; every restored file is checked pixel for pixel.
#
#   bench/png_sources.sh PLUX DIR [--peers]
#
# DIR holds .png files (searched recursively). Prints one line per total:
# the source bytes, plux c and cx, the restored PNG, and with --peers
# optipng -o2 and cjxl -d 0 -e 7 (slow: photographs only). Files that plux
# stores (coding would not shrink them) count at their stored size.
# For the corpus as PNG: for f in ../shared/corpus/*.{tga,ras}; do
#   /usr/bin/convert "$f" "out/$(basename "${f%.*}").png"; done
set -euo pipefail
plux=$(realpath "$1")
dir=$2
peers=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source=0 c=0 cx=0 restored=0 stored=0 files=0 bad=0 optipng=0 jxl=0 larger=0
while IFS= read -r -d '' f; do
  files=$((files + 1))
  size=$(stat -c %s "$f")
  source=$((source + size))
  "$plux" c "$f" "$work/a.plx" >/dev/null
  "$plux" cx "$f" "$work/b.plx" >/dev/null
  a=$(stat -c %s "$work/a.plx") b=$(stat -c %s "$work/b.plx")
  c=$((c + a)) cx=$((cx + b))
  [ "$(head -c 9 "$work/b.plx" | tail -c 1 | od -An -tu1 | tr -d ' ')" = 0 ] && stored=$((stored + 1))
  [ "$b" -gt "$size" ] && larger=$((larger + 1))
  rm -f "$work/back.png"
  "$plux" e "$work/b.plx" "$work/back.png" >/dev/null
  restored=$((restored + $(stat -c %s "$work/back.png")))
  if [ "$(/usr/bin/compare -metric AE "$f" "$work/back.png" null: 2>&1)" != 0 ]; then
    bad=$((bad + 1)); echo "pixels differ: $f" >&2
  fi
  if [ "$peers" = --peers ]; then
    cp "$f" "$work/o.png"; optipng -quiet -o2 "$work/o.png"
    optipng=$((optipng + $(stat -c %s "$work/o.png")))
    cjxl -d 0 -e 7 --quiet "$f" "$work/o.jxl" >/dev/null 2>&1
    jxl=$((jxl + $(stat -c %s "$work/o.jxl")))
  fi
done < <(find "$dir" -name '*.png' -print0 | sort -z)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "files $files, stored $stored, larger than the source $larger, pixels differ $bad"
echo "source $source; c $c ($(ratio $c $source)); cx $cx ($(ratio $cx $source)); restored PNG $restored ($(ratio $restored $source))"
if [ "$peers" = --peers ]; then
  echo "optipng -o2 $optipng (cx $(ratio $cx $optipng) x); cjxl -d 0 -e 7 $jxl (cx $(ratio $cx $jxl) x)"
fi
