#!/usr/bin/env bash
# The measurements mode z is judged by: size against JPEG XL on the corpus and
# on a photograph set, and decode and encode speed against it.
#
#   bench/z.sh [options] [MODE [MODE OPTIONS...]]
#
#   MODE            the plux command and its options, e.g. "cx --effort 9"
#                   (default cz; when this plux has no mode z, cx)
#   --plux PATH     plux binary (default build/plux)
#   --write         add the tables to bench/results.md under "## Mode z"
#                   (a block of the same mode is replaced, others are kept)
#   --reps N        timed repetitions, the best counts (default 3)
#   --jobs N        parallel jobs and cores for the size runs (default 6)
#   --corpus DIR    default ../shared/corpus (its .tga and .ras images)
#   --photos DIR    default bench/photos (made by bench/photos.sh when missing)
#   --retime        time cjxl -e 9 again instead of taking the cached time
#
# Sizes: bits per byte = 8 x file bytes / raw pixel bytes (width x height x
# components), whole files, totals over each set. plux codes the corpus files
# and the photographs' PPM/PGM files; cjxl -d 0 -e 7 and -e 9 code the same
# samples as PPM/PGM (bench/imgtool.cpp turns a corpus image into them).
# Every plux file is restored and compared byte for byte with its source
# (cmp), every JPEG XL file decoded and compared pixel for pixel.
#
# Speed on flower.ras, every command pinned to one CPU (BENCH_CPU, default 1):
# plux encode and decode against cjxl -d 0 -e 9 --num_threads=0 and djxl
# --num_threads=1 (djxl's faster time of the -e 7 and the -e 9 file counts).
# All cores: plux e against djxl with its default threads, on the 6000 x 4000
# photograph (its -e 7 file), in the same run. MB/s are raw pixel bytes per
# second of wall time of the whole process.
#
# cjxl is slow at -e 9, so its verified files (and its one-CPU time on the
# speed image) are kept in bench/peer-cache/ (git-ignored), keyed by the
# SHA-256 of the PPM/PGM and the cjxl version: a rerun encodes only plux.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
. "$here/common.sh"
root="$(cd "$here/.." && pwd)"

plux_bin="$root/build/plux"
write=0
reps=3
jobs=6
corpus="$root/../shared/corpus"
photos="$here/photos"
retime=0
mode=()
speed_image=flower.ras

while (($#)); do
  case "$1" in
    --plux) plux_bin="$2"; shift ;;
    --write) write=1 ;;
    --reps) reps="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    --corpus) corpus="$2"; shift ;;
    --photos) photos="$2"; shift ;;
    --retime) retime=1 ;;
    -h|--help) sed -n '2,34p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --) shift; mode+=("$@"); break ;;
    -*) if ((${#mode[@]})); then mode+=("$1"); else echo "z.sh: unknown option $1" >&2; exit 2; fi ;;
    *) mode+=("$1") ;;
  esac
  shift
done

log() { printf '%s\n' "$*" >&2; }

plux_bin="$(realpath "$plux_bin")" && [[ -x "$plux_bin" ]] || { log "z.sh: no plux binary (build it, or give --plux)"; exit 2; }
corpus="$(realpath "$corpus")" || { log "z.sh: no corpus folder"; exit 2; }
need=(cjxl djxl taskset g++ sha256sum pamfile)
for t in "${need[@]}"; do
  command -v "$t" >/dev/null || { log "z.sh: $t is missing, running bench/setup.sh"; bash "$here/setup.sh" >&2 || exit 2; break; }
done
if ! compgen -G "$photos/set/*.p[gp]m" >/dev/null || [[ ! -f "$photos/big.ppm" ]]; then
  log "z.sh: no photograph set, running bench/photos.sh"
  bash "$here/photos.sh" "$photos" >/dev/null || exit 2
fi
photos="$(realpath "$photos")"

work="$root/build-bench/z-work"
cache="$here/peer-cache/cjxl-$(cjxl --version 2>/dev/null | head -1 | awk '{print $2}')"
rm -rf "$work" && mkdir -p "$work/pnm" "$work/out" "$work/tools" "$cache"
g++ -std=c++20 -O2 -o "$work/tools/imgtool" "$here/imgtool.cpp" || exit 2
imgtool="$work/tools/imgtool"
cd "$work" || exit 2   # plux keeps its temporary file in the current folder

ncpu=$(nproc)
cpu=${BENCH_CPU:-$((ncpu > 1 ? 1 : 0))}
size_cpus="0-$((jobs < ncpu ? jobs - 1 : ncpu - 1))"
failures=0
fail() { log "  FAILED: $*"; failures=$((failures + 1)); }

# ---------------------------------------------------------------- mode
# A plux without mode z still takes "cz" (only the first letter of a command
# counts), so mode z is there only when cz makes a file that plain c does not.
has_mode_z() {
  local probe="$work/probe" src="$corpus/keong_macan.tga"
  mkdir -p "$probe"
  "$plux_bin" cz -q "$src" "$probe/z.plx" >/dev/null 2>&1 &&
    "$plux_bin" c -q "$src" "$probe/c.plx" >/dev/null 2>&1 &&
    ! cmp -s "$probe/z.plx" "$probe/c.plx" &&
    "$plux_bin" e -q "$probe/z.plx" "$probe/back.tga" >/dev/null 2>&1 &&
    cmp -s "$src" "$probe/back.tga"
}
if ((${#mode[@]} == 0)); then
  if has_mode_z; then mode=(cz); else mode=(cx); log "z.sh: this plux has no mode z yet, measuring cx"; fi
fi
label="plux ${mode[*]}"
log "measuring $label ($plux_bin)"

# ---------------------------------------------------------------- images
# set|name|source file (what plux codes)|PPM/PGM (what cjxl codes)
declare -A raw dims src pnm
entries=()
for f in "$corpus"/*.tga "$corpus"/*.ras; do
  [[ -f "$f" ]] || continue
  n=$(basename "$f")
  read -r w h c _ < <("$imgtool" info "$f") || { log "z.sh: cannot read $f"; exit 2; }
  p="$work/pnm/$n.$([[ $c == 1 ]] && echo pgm || echo ppm)"
  "$imgtool" topnm "$f" "$p" || exit 2
  entries+=("corpus|$n"); src[corpus|$n]=$f; pnm[corpus|$n]=$p
  raw[corpus|$n]=$((w * h * c)); dims[corpus|$n]="${w}×${h}×$c"
done
for f in "$photos"/set/*.p[gp]m "$photos/big.ppm"; do
  n=$(basename "$f")
  set_=photos; [[ $f == "$photos/big.ppm" ]] && set_=big
  read -r _ _ w h c _ < <(pamfile -machine "$f" | cut -d: -f2-) || exit 2
  entries+=("$set_|$n"); src[$set_|$n]=$f; pnm[$set_|$n]=$f
  raw[$set_|$n]=$((w * h * c)); dims[$set_|$n]="${w}×${h}×$c"
done
[[ -n "${src[corpus|$speed_image]:-}" ]] || { log "z.sh: $speed_image is not in the corpus"; exit 2; }

# ---------------------------------------------------------------- JPEG XL
# A verified file in the cache: KEY-eN.jxl, written only after its decode
# matched the samples pixel for pixel.
declare -A key
for e in "${entries[@]}"; do key[$e]=$(sha256sum "${pnm[$e]}" | cut -c1-32); done
jxl_of() { echo "$cache/${key[$1]}-e$2.jxl"; }   # entry effort

peer_job() {  # entry effort
  local e=$1 eff=$2 out part dec
  out=$(jxl_of "$e" "$eff") part="$out.part.$BASHPID" dec="$work/out/peer.$BASHPID.${pnm[$e]##*.}"
  if taskset -c "$size_cpus" cjxl -d 0 -e "$eff" --num_threads=0 --quiet "${pnm[$e]}" "$part" >/dev/null 2>&1 &&
     djxl --num_threads=1 --quiet "$part" "$dec" >/dev/null 2>&1 && "$imgtool" same "${pnm[$e]}" "$dec"; then
    mv "$part" "$out"
  else
    rm -f "$part"; log "  FAILED: cjxl -e $eff on ${e#*|}"
  fi
  rm -f "$dec"
}
todo=()
for e in "${entries[@]}"; do
  for eff in 9 7; do
    [[ $eff == 9 && $e == big\|* ]] && continue   # the large image needs only a file to decode
    [[ -f "$(jxl_of "$e" "$eff")" ]] || todo+=("$e@$eff")
  done
done
if ((${#todo[@]})); then
  log "cjxl: ${#todo[@]} files to code ($jobs at a time; -e 9 takes minutes), cache $cache"
  for t in "${todo[@]}"; do
    peer_job "${t%@*}" "${t##*@}" &
    while (($(jobs -rp | wc -l) >= jobs)); do sleep 0.5; done
  done
fi

# ---------------------------------------------------------------- plux sizes
declare -A plux_size
restored_name() {  # entry -> where plux e writes it
  local s=${src[$1]}
  echo "$work/out/back.${s##*.}"
}
log "plux: coding every image (cores $size_cpus)"
for e in "${entries[@]}"; do
  out="$work/out/${e#*|}.plx" back=$(restored_name "$e")
  if taskset -c "$size_cpus" "$plux_bin" "${mode[@]}" -q "${src[$e]}" "$out" >"$work/out/log" 2>&1 &&
     taskset -c "$size_cpus" "$plux_bin" e -q "$out" "$back" >>"$work/out/log" 2>&1 && cmp -s "${src[$e]}" "$back"; then
    plux_size[$e]=$(stat -c %s "$out")
  else
    fail "$label on ${e#*|}: $(head -c 300 "$work/out/log")"
  fi
  rm -f "$back"
done
wait   # the JPEG XL jobs
for e in "${entries[@]}"; do
  for eff in 7 9; do
    [[ $eff == 9 && $e == big\|* ]] && continue
    [[ -f "$(jxl_of "$e" "$eff")" ]] || fail "no verified cjxl -e $eff file of ${e#*|}"
  done
done

# ---------------------------------------------------------------- speed
one() { taskset -c "$cpu" "$@"; }
all() { taskset -c "0-$((ncpu - 1))" "$@"; }

sp="corpus|$speed_image"
spnm=${pnm[$sp]} sraw=${raw[$sp]}
load=$(cut -d' ' -f1-3 /proc/loadavg)
log "timing on $speed_image (best of $reps, CPU $cpu; load $load)"
declare -A us
us[plux_enc]=$(best_us "$reps" one "$plux_bin" "${mode[@]}" -q "${src[$sp]}" "$work/timed.plx") || fail "timed plux encode"
cmp -s "$work/timed.plx" "$work/out/$speed_image.plx" || fail "the timed plux file differs from the sized one"
back=$(restored_name "$sp")
us[plux_dec]=$(best_us "$reps" one "$plux_bin" e -q "$work/timed.plx" "$back") || fail "timed plux decode"
cmp -s "${src[$sp]}" "$back" || fail "timed plux decode differs"
rm -f "$back"
for eff in 7 9; do
  d="$work/timed.${spnm##*.}"
  us[djxl_e$eff]=$(best_us "$reps" one djxl --num_threads=1 --quiet "$(jxl_of "$sp" "$eff")" "$d") || fail "timed djxl (-e $eff file)"
  "$imgtool" same "$spnm" "$d" || fail "timed djxl (-e $eff file) differs"
  rm -f "$d"
done
djxl_ref=djxl_e7; ((${us[djxl_e9]:-0} > 0 && ${us[djxl_e9]} < ${us[djxl_e7]:-999999999999})) && djxl_ref=djxl_e9
# cjxl -e 9 on one CPU takes minutes: its time is cached with the file.
tcache="$(jxl_of "$sp" 9).time"
if ((retime)) || [[ ! -s "$tcache" ]]; then
  log "timing cjxl -e 9 on one CPU (once; minutes)"
  t=$(best_us 1 one cjxl -d 0 -e 9 --num_threads=0 --quiet "$spnm" "$work/timed.jxl") &&
    cmp -s "$work/timed.jxl" "$(jxl_of "$sp" 9)" && echo "$t $(date -u +%F) $load" >"$tcache" || fail "timed cjxl -e 9"
  rm -f "$work/timed.jxl"
fi
read -r cjxl9_us cjxl9_date cjxl9_load1 _ <"$tcache" 2>/dev/null || cjxl9_us=""

# All cores, the 6000 x 4000 photograph.
bg="big|big.ppm"
log "timing on big.ppm, all $ncpu cores"
if [[ -n "${plux_size[$bg]:-}" ]]; then
  us[plux_big]=$(best_us "$reps" all "$plux_bin" e -q "$work/out/big.ppm.plx" "$work/bigback.ppm") || fail "plux e of big.ppm"
  cmp -s "${src[$bg]}" "$work/bigback.ppm" || fail "plux e of big.ppm differs"
  rm -f "$work/bigback.ppm"
fi
us[djxl_big]=$(best_us "$reps" all djxl --quiet "$(jxl_of "$bg" 7)" "$work/bigback.ppm") || fail "djxl of big.ppm"
"$imgtool" same "${src[$bg]}" "$work/bigback.ppm" || fail "djxl of big.ppm differs"
rm -f "$work/bigback.ppm"

# ---------------------------------------------------------------- report
calc() { awk "BEGIN { $1 }" </dev/null; }
fmt() { [[ -n "${2:-}" && -n "${3:-}" ]] && calc "if ($3 == 0) print \"–\"; else printf \"$1\", $2 / $3" || echo "–"; }
pct() { [[ -n "${1:-}" && -n "${2:-}" ]] && calc "printf \"%+.2f %%\", ($1 / $2 - 1) * 100" || echo "–"; }
# Totals of one set: pixel bytes, plux bytes, -e7 bytes, -e9 bytes (empty when one is missing).
declare -A tot
for s in corpus photos; do
  r=0 p=0 j7=0 j9=0 pok=1 jok=1
  for e in "${entries[@]}"; do
    [[ $e == "$s|"* ]] || continue
    r=$((r + raw[$e]))
    if [[ -n "${plux_size[$e]:-}" ]]; then p=$((p + plux_size[$e])); else pok=0; fi
    for eff in 7 9; do
      f=$(jxl_of "$e" "$eff")
      if [[ -f "$f" ]]; then ((eff == 7)) && j7=$((j7 + $(stat -c %s "$f"))) || j9=$((j9 + $(stat -c %s "$f"))); else jok=0; fi
    done
  done
  tot[$s,raw]=$r
  ((pok)) && tot[$s,plux]=$p
  ((jok)) && { tot[$s,e7]=$j7; tot[$s,e9]=$j9; }
done
bpb() { [[ -n "${1:-}" ]] && calc "printf \"%.4f\", 8 * $1 / $2" || echo "FAIL"; }
verdict() { calc "print ($1) ? \"PASS\" : \"FAIL\""; }
ok_or_fail() { [[ -n "$1" ]] && verdict "$2" || echo FAIL; }

cb=$(bpb "${tot[corpus,plux]:-}" "${tot[corpus,raw]}")
pb=$(bpb "${tot[photos,plux]:-}" "${tot[photos,raw]}")
p9=$(bpb "${tot[photos,e9]:-}" "${tot[photos,raw]}")
mbs() { fmt "%.2f" "$sraw" "${1:-}"; }
plux_dec_mbs=$(mbs "${us[plux_dec]:-}")
ref_mbs=$(mbs "${us[$djxl_ref]:-}")
dec_ratio=$(fmt "%.2f" "${us[$djxl_ref]:-}" "${us[plux_dec]:-}")
enc_ratio=$(fmt "%.1f" "${cjxl9_us:-}" "${us[plux_enc]:-}")
big_ratio=$(fmt "%.2f" "${us[djxl_big]:-}" "${us[plux_big]:-}")
secs() { fmt "%.3f" "${1:-}" 1000000; }
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null)

report="$work/report.md"
{
  echo "### \`$label\`"
  echo
  echo "| target | goal | measured | result |"
  echo "|---|---|---|---|"
  echo "| size, corpus | ≤ 2.215 bits/byte | $cb | $(ok_or_fail "${tot[corpus,plux]:-}" "$cb <= 2.215") |"
  echo "| size, photographs | ≥ 1 % below cjxl -e 9 ($p9) | $pb ($(pct "${tot[photos,plux]:-}" "${tot[photos,e9]:-}")) | $(ok_or_fail "${tot[photos,plux]:-}${tot[photos,e9]:-}" "${tot[photos,plux]:-0} <= 0.99 * ${tot[photos,e9]:-0}") |"
  echo "| decode, one thread, $speed_image | ≥ 3 MB/s | $plux_dec_mbs MB/s | $(ok_or_fail "${us[plux_dec]:-}" "$plux_dec_mbs >= 3") |"
  echo "| decode against djxl, one thread | ≥ 0.35 × djxl ($ref_mbs MB/s) | $dec_ratio × | $(ok_or_fail "${us[plux_dec]:-}${us[$djxl_ref]:-}" "$dec_ratio >= 0.35") |"
  echo "| encode against cjxl -e 9, one thread | ≥ 4 × | $enc_ratio × | $(ok_or_fail "${us[plux_enc]:-}${cjxl9_us:-}" "$enc_ratio >= 4") |"
  echo "| decode, all cores, 6000 × 4000 | ≥ 1 × djxl, default threads | $big_ratio × ($(secs "${us[plux_big]:-}") s against $(secs "${us[djxl_big]:-}") s) | $(ok_or_fail "${us[plux_big]:-}${us[djxl_big]:-}" "$big_ratio >= 1") |"
  echo
  echo "| set | images | pixel bytes | $label | cjxl -d 0 -e 7 | cjxl -d 0 -e 9 | plux against -e 9 |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  for s in corpus photos; do
    n=0; for e in "${entries[@]}"; do [[ $e == "$s|"* ]] && n=$((n + 1)); done
    printf '| %s | %d | %d | %s | %s | %s | %s |\n' "$s" "$n" "${tot[$s,raw]}" "$(bpb "${tot[$s,plux]:-}" "${tot[$s,raw]}")" \
      "$(bpb "${tot[$s,e7]:-}" "${tot[$s,raw]}")" "$(bpb "${tot[$s,e9]:-}" "${tot[$s,raw]}")" "$(pct "${tot[$s,plux]:-}" "${tot[$s,e9]:-}")"
  done
  echo
  echo "Bits per byte (8 × file bytes / raw pixel bytes) for each image:"
  echo
  echo "| set | image | width × height × components | $label | cjxl -e 7 | cjxl -e 9 | plux against -e 9 |"
  echo "|---|---|---|---:|---:|---:|---:|"
  for e in "${entries[@]}"; do
    [[ $e == big\|* ]] && continue
    j7=$(stat -c %s "$(jxl_of "$e" 7)" 2>/dev/null || true); j9=$(stat -c %s "$(jxl_of "$e" 9)" 2>/dev/null || true)
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "${e%%|*}" "${e#*|}" "${dims[$e]}" "$(bpb "${plux_size[$e]:-}" "${raw[$e]}")" \
      "$(bpb "$j7" "${raw[$e]}")" "$(bpb "$j9" "${raw[$e]}")" "$(pct "${plux_size[$e]:-}" "$j9")"
  done
  echo
  echo "| speed | $speed_image, one CPU | MB/s |"
  echo "|---|---:|---:|"
  echo "| $label encode | $(secs "${us[plux_enc]:-}") s | $(mbs "${us[plux_enc]:-}") |"
  echo "| cjxl -d 0 -e 9 --num_threads=0 encode | $(secs "${cjxl9_us:-}") s | $(mbs "${cjxl9_us:-}") |"
  echo "| plux e | $(secs "${us[plux_dec]:-}") s | $plux_dec_mbs |"
  echo "| djxl --num_threads=1, -e 7 file | $(secs "${us[djxl_e7]:-}") s | $(mbs "${us[djxl_e7]:-}") |"
  echo "| djxl --num_threads=1, -e 9 file | $(secs "${us[djxl_e9]:-}") s | $(mbs "${us[djxl_e9]:-}") |"
  echo "| plux e, all cores, big.ppm (6000 × 4000) | $(secs "${us[plux_big]:-}") s | $(fmt "%.1f" "${raw[$bg]}" "${us[plux_big]:-}") |"
  echo "| djxl, default threads, its -e 7 file | $(secs "${us[djxl_big]:-}") s | $(fmt "%.1f" "${raw[$bg]}" "${us[djxl_big]:-}") |"
  echo
  echo "- plux: \`$plux_bin\`, work tree at commit $commit; $(dpkg-query -W -f='libjxl-tools ${Version}' libjxl-tools 2>/dev/null)"
  echo "- $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $ncpu cores, $(date -u '+%Y-%m-%d %H:%M UTC');" \
    "load average $load when the timing began; wall times best of $reps, one CPU = CPU $cpu (taskset)"
  echo "- cjxl -e 9's one-CPU time was measured on ${cjxl9_date:-?} (load ${cjxl9_load1:-?}) and is kept in the peer cache; the other times are of this run"
  echo "- every plux file restored byte for byte (cmp), every JPEG XL file pixel for pixel; failures: $failures"
} >"$report"
cat "$report"

if ((write)); then
  "${PYTHON:-python3}" - "$here/results.md" "$report" "$label" <<'EOF'
import re, sys
path, report, label = sys.argv[1], sys.argv[2], sys.argv[3]
text = open(path).read().rstrip("\n") + "\n"
block = open(report).read().rstrip("\n") + "\n"
heading = "## Mode z"
intro = ("\n" + heading + "\n\n`bench/z.sh`: the targets of mode z against JPEG XL, on the corpus and on the\n"
         "photographs of `bench/photos.sh` (none of them in the corpus), one block per mode.\n")
if heading not in text:
    text += intro
head, _, section = text.partition(heading + "\n")
# the section is an intro and blocks that start with "### `plux ...`": this
# mode's block is replaced, or added at the end
blocks = [b.strip("\n") for b in re.split(r"(?m)^(?=### )", section)]
mine = block.strip("\n")
for i, b in enumerate(blocks):
    if b.startswith("### `" + label + "`\n"):
        blocks[i] = mine
        break
else:
    blocks.append(mine)
out = head + heading + "\n\n" + "\n\n".join(b for b in blocks if b)
open(path, "w").write(out.rstrip("\n") + "\n")
EOF
  log "wrote the $label block in bench/results.md"
fi
((failures == 0))
