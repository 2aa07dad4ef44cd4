#!/usr/bin/env bash
# Benchmark of plux against other lossless image codecs.
#
#   bench/run.sh [options] [CORPUS_DIR]        (default CORPUS_DIR: ../shared/corpus)
#
# Options:
#   --quick            one image, one repetition, no callgrind; results go to the
#                      work folder only (bench/results.md and docs/bench.png stay)
#   --reps N           timed repetitions per command, the best one counts (default 3)
#   --speed-image F    image that is timed (default flower.ras; --quick: keong_macan.tga)
#   --ir-image F       image measured with callgrind (default keong_macan.tga)
#   --no-callgrind     skip the instruction counts
#   --big [WxH]        also measure plux c/e on a large image (default 12000x8000,
#                      made by mirroring the speed image): instructions per byte
#                      next to the speed image's, and peak memory; slow (callgrind)
#   --head             build plux from the last commit (exported to build-bench/head)
#                      instead of the working tree, which may hold work in progress
#   --plux PATH        use this plux binary instead of building one
#   --work DIR         scratch folder (default build-bench/bench-work)
#
# For every .tga/.ras image of the corpus, every codec encodes it once and
# decodes it, and the decode is checked (plux: byte for byte against the source
# with cmp; peers: pixel for pixel). Sizes are bits per byte of raw pixel data,
# 8 x file bytes / (width x height x components), summed over the corpus; the
# peers code the same samples as plux (colour-map indices as a grey image).
# Speed is wall time of the whole process, best of N, as MB/s of raw pixel
# bytes, every command pinned to one CPU (one thread per codec). Instructions
# per byte are callgrind's total Ir of the whole process, divided by the raw
# pixel bytes.
#
# Needs the tools that bench/setup.sh installs (it is run when one is missing).
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
. "$here/common.sh"
root="$(cd "$here/.." && pwd)"

corpus="$root/../shared/corpus"
quick=0
reps=3
speed_image=""
ir_image="keong_macan.tga"
callgrind=1
plux_bin=""
big=""
head=0
work="$root/build-bench/bench-work"

while (($#)); do
  case "$1" in
    --quick) quick=1 ;;
    --reps) reps="$2"; shift ;;
    --speed-image) speed_image="$2"; shift ;;
    --ir-image) ir_image="$2"; shift ;;
    --no-callgrind) callgrind=0 ;;
    --big) big="12000x8000"; [[ "${2:-}" =~ ^[0-9]+x[0-9]+$ ]] && { big="$2"; shift; } ;;
    --head) head=1 ;;
    --plux) plux_bin="$(realpath "$2")"; shift ;;
    --work) work="$2"; shift ;;
    -h|--help) sed -n '2,31p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) corpus="$1" ;;
  esac
  shift
done
if ((quick)); then
  reps=1
  callgrind=0
  [[ -z "$speed_image" ]] && speed_image="keong_macan.tga"
fi
[[ -z "$speed_image" ]] && speed_image="flower.ras"
corpus="$(realpath "$corpus")" || { echo "run.sh: no corpus folder" >&2; exit 2; }
mkdir -p "$work"
work="$(realpath "$work")"

log() { printf '%s\n' "$*" >&2; }

# ---------------------------------------------------------------- tools
need=(cjxl djxl cwebp dwebp opj_compress opj_decompress optipng pngtopnm valgrind gnuplot cmake g++ taskset /usr/bin/time)
for t in "${need[@]}"; do
  if ! command -v "$t" >/dev/null; then
    log "run.sh: $t is missing, running bench/setup.sh"
    bash "$here/setup.sh" >&2 || { log "run.sh: setup failed"; exit 2; }
    break
  fi
done
[[ -f /usr/include/charls/charls.h ]] || bash "$here/setup.sh" >&2 || exit 2

tools="$work/tools"
mkdir -p "$tools"
g++ -std=c++20 -O2 -o "$tools/imgtool" "$here/imgtool.cpp" || exit 2
g++ -std=c++20 -O2 -o "$tools/charls_codec" "$here/charls_codec.cpp" -lcharls || exit 2
imgtool="$tools/imgtool"
charls="$tools/charls_codec"

# One CPU for every timed command: none of the codecs may spread over cores.
ncpu=$(nproc)
cpu=${BENCH_CPU:-$((ncpu > 1 ? 1 : 0))}

# ---------------------------------------------------------------- plux
have_plux=0
plux_src="$root" plux_build="$root/build-bench"
plux_commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null)
if [[ -z "$plux_bin" ]] && ((head)); then
  plux_src="$root/build-bench/head/src" plux_build="$root/build-bench/head/build"
  rm -rf "$plux_src" && mkdir -p "$plux_src"
  git -C "$root" archive "$plux_commit" | tar -x -C "$plux_src" || { log "run.sh: cannot export HEAD"; exit 2; }
fi
if [[ -z "$plux_bin" ]]; then
  log "building plux (Release) from $plux_src in $plux_build"
  if cmake -S "$plux_src" -B "$plux_build" -DCMAKE_BUILD_TYPE=Release -DPLUX_TESTS=OFF >"$work/build.log" 2>&1 &&
     cmake --build "$plux_build" --target plux -j "$ncpu" >>"$work/build.log" 2>&1; then
    plux_bin="$plux_build/plux"
  else
    log "plux: build failed (see $work/build.log), plux is skipped"
  fi
fi
if [[ -n "$plux_bin" && -x "$plux_bin" ]]; then
  probe="$work/probe"
  rm -rf "$probe" && mkdir -p "$probe"
  if "$imgtool" tiny "$probe/tiny.tga" &&
     (cd "$probe" && "$plux_bin" c tiny.tga tiny.plx && "$plux_bin" e tiny.plx back.tga) >/dev/null 2>&1 &&
     cmp -s "$probe/tiny.tga" "$probe/back.tga"; then
    have_plux=1
  else
    log "plux: does not restore a tiny image yet, plux is skipped"
  fi
fi

# ---------------------------------------------------------------- codecs
# enc_ID NATIVE PNM OUT and dec_ID IN OUT; ext_ID is the compressed file's
# extension. Peers decode to PNM, plux back to the source format.
codecs=()
((have_plux)) && codecs+=(plux_c plux_cx plux_cz)
codecs+=(jxl webp6 webp9 jpegls j2k png)

declare -A name=(
  [plux_c]="plux c" [plux_cx]="plux cx" [plux_cz]="plux cz"
  [jxl]="JPEG XL (cjxl -d 0 -e 7)" [webp6]="WebP lossless -z 6" [webp9]="WebP lossless -z 9"
  [jpegls]="JPEG-LS (CharLS)" [j2k]="JPEG 2000 (OpenJPEG)" [png]="PNG (optipng -o2)"
)
declare -A ext=([plux_c]=plx [plux_cx]=plx [plux_cz]=plx [jxl]=jxl [webp6]=webp [webp9]=webp [jpegls]=jls [j2k]=j2k [png]=png)

enc_plux_c()  { rm -f "$3"; "$plux_bin" c "$1" "$3"; }
enc_plux_cx() { rm -f "$3"; "$plux_bin" cx "$1" "$3"; }
# One strip thread: the timing is of one CPU, and the file is the same for any count.
enc_plux_cz() { rm -f "$3"; "$plux_bin" cz -j 1 "$1" "$3"; }
enc_jxl()     { cjxl -d 0 -e 7 --num_threads=0 --quiet "$2" "$3"; }
enc_webp6()   { cwebp -quiet -lossless -z 6 "$2" -o "$3"; }
enc_webp9()   { cwebp -quiet -lossless -z 9 "$2" -o "$3"; }
enc_jpegls()  { "$charls" e "$2" "$3"; }
enc_j2k()     { opj_compress -threads 1 -i "$2" -o "$3"; }
enc_png()     { rm -f "$3"; optipng -quiet -o2 -out "$3" "$2"; }

dec_plux_c()  { "$plux_bin" e "$1" "$2"; }
dec_plux_cx() { "$plux_bin" e "$1" "$2"; }
dec_plux_cz() { "$plux_bin" e -j 1 "$1" "$2"; }
dec_jxl()     { djxl --num_threads=1 --quiet "$1" "$2"; }
dec_webp6()   { dwebp -quiet "$1" -ppm -o "$2"; }
dec_webp9()   { dwebp -quiet "$1" -ppm -o "$2"; }
dec_jpegls()  { "$charls" d "$1" "$2"; }
dec_j2k()     { opj_decompress -threads 1 -i "$1" -o "$2"; }
dec_png()     { pngtopnm "$1" >"$2"; }

# Where a decoder writes: plux restores the source format, WebP always RGB.
decoded_name() {  # codec base native comps
  case "$1" in
    plux_*) echo "$2.${3##*.}" ;;
    webp*) echo "$2.ppm" ;;
    *) if (($4 == 1)); then echo "$2.pgm"; else echo "$2.ppm"; fi ;;
  esac
}
# Thread options: cjxl --num_threads=0 runs no worker thread, but djxl's 0
# means "machine default", hence 1 there; cwebp and dwebp use one thread
# unless -mt is given. The one-CPU pinning below covers the rest.


# ---------------------------------------------------------------- images
images=()
if ((quick)); then
  images=("$speed_image")
else
  for f in "$corpus"/*.tga "$corpus"/*.ras; do
    [[ -f "$f" ]] && images+=("$(basename "$f")")
  done
fi
((${#images[@]})) || { log "run.sh: no .tga/.ras images in $corpus"; exit 2; }
for f in "$speed_image" "$ir_image"; do
  [[ -f "$corpus/$f" ]] || { log "run.sh: $corpus/$f not found"; exit 2; }
done

out="$work/out"
rm -rf "$out" && mkdir -p "$out"
cd "$work" || exit 2   # plux keeps its temporary file in the current folder

declare -A raw comps size ok enc_us dec_us ir_enc ir_dec
declare -A total_size
total_raw=0
failures=0

prepare() {  # image -> sets raw/comps, writes $out/IMG.pnm
  local img=$1 w h c off
  read -r w h c off < <("$imgtool" info "$corpus/$img") || return 1
  raw[$img]=$((w * h * c))
  comps[$img]=$c
  "$imgtool" topnm "$corpus/$img" "$out/$img.$([[ $c == 1 ]] && echo pgm || echo ppm)"
}
pnm_of() { local img=$1; echo "$out/$img.$([[ ${comps[$img]} == 1 ]] && echo pgm || echo ppm)"; }

check() {  # codec image decoded
  local c=$1 img=$2 d=$3
  case "$c" in
    plux_*) cmp -s "$corpus/$img" "$d" ;;
    *) "$imgtool" same "$(pnm_of "$img")" "$d" ;;
  esac
}

for img in "${images[@]}"; do
  prepare "$img" || { log "run.sh: cannot read $img"; exit 2; }
  total_raw=$((total_raw + raw[$img]))
  log "$img: ${raw[$img]} pixel bytes"
  for c in "${codecs[@]}"; do
    base="$out/$img.$c"
    cfile="$base.${ext[$c]}"
    dfile=$(decoded_name "$c" "$base.dec" "$img" "${comps[$img]}")
    if "enc_$c" "$corpus/$img" "$(pnm_of "$img")" "$cfile" >"$base.log" 2>&1 &&
       "dec_$c" "$cfile" "$dfile" >>"$base.log" 2>&1 && check "$c" "$img" "$dfile"; then
      size[$c,$img]=$(stat -c %s "$cfile")
      total_size[$c]=$((${total_size[$c]:-0} + size[$c,$img]))
      ok[$c,$img]=1
      rm -f "$dfile"
    else
      log "  ${name[$c]}: FAILED on $img (see $base.log)"
      ok[$c,$img]=0
      failures=$((failures + 1))
    fi
  done
done

# ---------------------------------------------------------------- speed
simg=$speed_image
if [[ -z "${raw[$simg]:-}" ]]; then prepare "$simg" || exit 2; fi
log "timing on $simg (best of $reps, CPU $cpu)"
taskset -cp "$cpu" $$ >/dev/null   # every command from here on inherits the one CPU
load=$(cut -d' ' -f1-3 /proc/loadavg)   # other work on the machine skews wall times
for c in "${codecs[@]}"; do
  base="$out/$simg.$c"
  cfile="$base.${ext[$c]}"
  dfile=$(decoded_name "$c" "$work/timed.dec" "$simg" "${comps[$simg]}")
  if ! t=$(best_us "$reps" "enc_$c" "$corpus/$simg" "$(pnm_of "$simg")" "$work/timed.${ext[$c]}"); then
    log "  ${name[$c]}: encode failed"; failures=$((failures + 1)); continue
  fi
  enc_us[$c]=$t
  [[ -f "$cfile" ]] || cp "$work/timed.${ext[$c]}" "$cfile"
  if t=$(best_us "$reps" "dec_$c" "$cfile" "$dfile") && check "$c" "$simg" "$dfile"; then
    dec_us[$c]=$t
  else
    log "  ${name[$c]}: decode failed"; failures=$((failures + 1))
  fi
  rm -f "$dfile" "$work/timed.${ext[$c]}"
  log "  ${name[$c]}: encode ${enc_us[$c]} us, decode ${dec_us[$c]:-?} us"
done
# plux cx may use every core for its analysis; time that too.
cx_all_us=""
if ((have_plux)); then
  cx_all_us=$(best_us "$reps" taskset -c "0-$((ncpu - 1))" "$plux_bin" cx "$corpus/$simg" "$work/timed_all.plx") || cx_all_us=""
  if [[ -n "$cx_all_us" ]] && ! cmp -s "$work/timed_all.plx" "$out/$simg.plux_cx.plx"; then
    log "  plux cx: the all-cores file differs from the one-CPU file"
    failures=$((failures + 1))
  fi
  rm -f "$work/timed_all.plx"
fi

# ---------------------------------------------------------------- one-shot runs
# The plain commands of one encode and one decode, for callgrind and the
# memory probe: encode SRC (PNM for the peers) to x.EXT, decode it to y.*,
# both in the current folder.
commands() {  # codec src pnm -> arrays E and D
  local c=$1 src=$2 pnm=$3
  case "$c" in
    plux_c) E=("$plux_bin" c "$src" x.plx); D=("$plux_bin" e x.plx "y.${src##*.}") ;;
    plux_cx) E=("$plux_bin" cx "$src" x.plx); D=("$plux_bin" e x.plx "y.${src##*.}") ;;
    plux_cz) E=("$plux_bin" cz -j 1 "$src" x.plx); D=("$plux_bin" e -j 1 x.plx "y.${src##*.}") ;;
    jxl) E=(cjxl -d 0 -e 7 --num_threads=0 --quiet "$pnm" x.jxl); D=(djxl --num_threads=1 --quiet x.jxl "y.${pnm##*.}") ;;
    webp6) E=(cwebp -quiet -lossless -z 6 "$pnm" -o x.webp); D=(dwebp -quiet x.webp -ppm -o y.ppm) ;;
    webp9) E=(cwebp -quiet -lossless -z 9 "$pnm" -o x.webp); D=(dwebp -quiet x.webp -ppm -o y.ppm) ;;
    jpegls) E=("$charls" e "$pnm" x.jls); D=("$charls" d x.jls "y.${pnm##*.}") ;;
    j2k) E=(opj_compress -threads 1 -i "$pnm" -o x.j2k); D=(opj_decompress -threads 1 -i x.j2k -o "y.${pnm##*.}") ;;
    png) E=(optipng -quiet -o2 -out x.png "$pnm"); D=(pngtopnm x.png) ;;
  esac
}

# Peak resident set of one encode and one decode of the speed image, in KiB.
peak_kib() {  # cmd... -> max RSS in KiB
  /usr/bin/time -f %M -o rss.txt "$@" >/dev/null 2>&1 || return 1
  tail -1 rss.txt
}
declare -A rss_enc rss_dec
mem="$work/mem"
for c in "${codecs[@]}"; do
  [[ -n "${enc_us[$c]:-}" ]] || continue
  rm -rf "$mem" && mkdir -p "$mem" && cd "$mem" || exit 2
  commands "$c" "$corpus/$simg" "$(pnm_of "$simg")"
  rss_enc[$c]=$(peak_kib "${E[@]}") || rss_enc[$c]=""
  rss_dec[$c]=$(peak_kib "${D[@]}") || rss_dec[$c]=""
done
cd "$work" && rm -rf "$mem"

# ---------------------------------------------------------------- instructions
ir_of() {  # outfile cmd... -> total Ir
  local f=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$f" "$@" >/dev/null 2>"$f.log" || return 1
  awk '/^(summary|totals):/ {print $2; exit}' "$f"
}
# Runs in the background: callgrind of one encode and its decode of SRC,
# "encode-Ir decode-Ir" into DIR/ir; the decode is checked for plux.
cg_job() {  # dir codec src pnm cpu
  local dir=$1 c=$2 src=$3 pnm=$4 slot=$5
  (
    mkdir -p "$dir" && cd "$dir" || exit 1
    taskset -cp "$slot" $BASHPID >/dev/null
    commands "$c" "$src" "$pnm"
    a=$(ir_of "$dir/enc.out" "${E[@]}") || a=""
    b=$(ir_of "$dir/dec.out" "${D[@]}") || b=""
    [[ $c == plux_* ]] && ! cmp -s "$src" "y.${src##*.}" && b=""
    rm -f x.* y.*
    echo "$a $b" >"$dir/ir"
  ) &
  while (($(jobs -rp | wc -l) >= ncpu)); do sleep 0.5; done
}
cg="$work/callgrind"
rm -rf "$cg" && mkdir -p "$cg"
slot=0
if ((callgrind)); then
  img=$ir_image
  if [[ -z "${raw[$img]:-}" ]]; then prepare "$img" || exit 2; fi
  log "callgrind on $img"
  for c in "${codecs[@]}"; do
    cg_job "$cg/$c" "$c" "$corpus/$img" "$(pnm_of "$img")" "$slot"
    slot=$(((slot + 1) % ncpu))
  done
fi
# The cost of a large image next to the speed image's, plux c only.
big_ir=() big_rss=() small_ir=()
big_file=""
if [[ -n "$big" ]] && ((have_plux)); then
  bw=${big%x*} bh=${big#*x}
  big_file="$work/big.${simg##*.}"
  if "$imgtool" tile "$corpus/$simg" "$bw" "$bh" "$big_file"; then
    log "large image ${bw}x${bh} (callgrind, slow)"
    mkdir -p "$mem" && cd "$mem" || exit 2
    commands plux_c "$big_file" ""
    big_rss=("$(peak_kib "${E[@]}")" "$(peak_kib "${D[@]}")")
    cmp -s "$big_file" "y.${big_file##*.}" || { log "  plux: large image not restored"; failures=$((failures + 1)); }
    cd "$work" && rm -rf "$mem"
    cg_job "$cg/big" plux_c "$big_file" "" "$slot"; slot=$(((slot + 1) % ncpu))
    cg_job "$cg/speed" plux_c "$corpus/$simg" "" "$slot"; slot=$(((slot + 1) % ncpu))
  else
    log "run.sh: cannot make the large image"; big_file=""
  fi
fi
wait
if ((callgrind)); then
  for c in "${codecs[@]}"; do
    read -r a b <"$cg/$c/ir" || true
    ir_enc[$c]=${a:-}
    ir_dec[$c]=${b:-}
    [[ -z "${a:-}" || -z "${b:-}" ]] && { log "  ${name[$c]}: callgrind failed"; failures=$((failures + 1)); }
  done
fi
if [[ -n "$big_file" ]]; then
  read -r -a big_ir <"$cg/big/ir" || true
  read -r -a small_ir <"$cg/speed/ir" || true
  ((${#big_ir[@]} == 2 && ${#small_ir[@]} == 2)) || { log "  plux: callgrind of the large image failed"; failures=$((failures + 1)); }
  rm -f "$big_file"
fi

# ---------------------------------------------------------------- report
div() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { if (a == "" || b == "" || b == 0) print "–"; else printf f, a / b }'; }
mbs() { [[ -n "${1:-}" ]] && div "${raw[$simg]}" "$1" "%.1f" || echo "–"; }
bpb() {  # codec [image]
  local c=$1 img=${2:-}
  if [[ -n "$img" ]]; then
    [[ ${ok[$c,$img]:-0} == 1 ]] && div "$((8 * size[$c,$img]))" "${raw[$img]}" "%.3f" || echo "FAIL"
  else
    local i
    for i in "${images[@]}"; do [[ ${ok[$c,$i]:-0} == 1 ]] || { echo "FAIL"; return; }; done
    div "$((8 * total_size[$c]))" "$total_raw" "%.3f"
  fi
}

# What was measured: the commit, and whether the tree it was built from held
# changes to the program that are not committed yet.
plux_desc="not run"
if ((have_plux)); then
  plux_desc="$plux_bin"
  if [[ "$plux_bin" == "$root/build-bench/head/build/plux" ]]; then
    plux_desc="commit $plux_commit, built from the committed tree"
  elif [[ "$plux_bin" == "$root/build-bench/plux" ]]; then
    plux_desc="commit $plux_commit"
    src=(CMakeLists.txt driver fileio coding image)
    if ! git -C "$root" diff --quiet HEAD -- "${src[@]}" 2>/dev/null ||
       [[ -n "$(git -C "$root" ls-files --others --exclude-standard -- "${src[@]}" 2>/dev/null)" ]]; then
      plux_desc+=" with uncommitted changes to its sources"
    fi
  fi
fi

report="$work/results.md"
{
  echo "| codec | bits/byte | encode MB/s | decode MB/s | encode instr/byte | decode instr/byte |"
  echo "|---|---:|---:|---:|---:|---:|"
  for c in "${codecs[@]}"; do
    printf '| %s | %s | %s | %s | %s | %s |\n' "${name[$c]}" "$(bpb "$c")" \
      "$(mbs "${enc_us[$c]:-}")" "$(mbs "${dec_us[$c]:-}")" \
      "$(div "${ir_enc[$c]:-}" "${raw[$ir_image]:-}" "%.0f")" "$(div "${ir_dec[$c]:-}" "${raw[$ir_image]:-}" "%.0f")"
  done
  [[ -n "$cx_all_us" ]] && printf '| plux cx, all %d cores | (as plux cx) | %s | – | – | – |\n' "$ncpu" "$(mbs "$cx_all_us")"
  echo
  echo "Bits per byte: 8 × file bytes / raw pixel bytes over ${#images[@]} image(s) of $(basename "$corpus") ($total_raw pixel bytes);"
  echo "MB/s: raw pixel bytes of $simg (${raw[$simg]}) per second of wall time, whole process, best of $reps, pinned to one CPU;"
  if ((callgrind)); then
    echo "instructions per byte: callgrind total Ir of the whole process on $ir_image (${raw[$ir_image]} pixel bytes)."
  else
    echo "instructions per byte: not measured in this run."
  fi
  if ((have_plux)) && [[ -n "${enc_us[plux_c]:-}" && -n "${enc_us[jxl]:-}" ]]; then
    echo
    echo "plux c encode is $(div "${enc_us[jxl]}" "${enc_us[plux_c]}" "%.1f") × as fast as cjxl -e 7;" \
      "plux e (of c) decodes $(div "${dec_us[jxl]:-}" "${dec_us[plux_c]:-}" "%.2f") × as fast as djxl."
    [[ -n "$cx_all_us" ]] && echo "plux cx on all cores encodes $(div "${enc_us[jxl]}" "$cx_all_us" "%.1f") × as fast as cjxl -e 7 on one CPU."
  fi
  ((have_plux)) || { echo; echo "plux was not measured: the binary did not restore a tiny test image."; }
  echo
  echo "### Peak memory on $simg"
  echo
  echo "| codec | encode MiB | decode MiB |"
  echo "|---|---:|---:|"
  for c in "${codecs[@]}"; do
    printf '| %s | %s | %s |\n' "${name[$c]}" "$(div "${rss_enc[$c]:-}" 1024 "%.1f")" "$(div "${rss_dec[$c]:-}" 1024 "%.1f")"
  done
  echo
  echo "Maximum resident set of the whole process (GNU time), raw pixel data $(div "${raw[$simg]}" 1048576 "%.1f") MiB."
  if [[ -n "$big_file" ]] && ((${#big_ir[@]} == 2 && ${#small_ir[@]} == 2)); then
    braw=$((bw * bh * 3))
    [[ ${comps[$simg]} == 1 ]] && braw=$((bw * bh))
    echo
    echo "### plux c on a large image"
    echo
    echo "| image | pixel bytes | encode instr/byte | decode instr/byte | encode peak MiB | decode peak MiB |"
    echo "|---|---:|---:|---:|---:|---:|"
    printf '| %s | %s | %s | %s | %s | %s |\n' "$simg" "${raw[$simg]}" "$(div "${small_ir[0]}" "${raw[$simg]}" "%.1f")" \
      "$(div "${small_ir[1]}" "${raw[$simg]}" "%.1f")" "$(div "${rss_enc[plux_c]:-}" 1024 "%.1f")" "$(div "${rss_dec[plux_c]:-}" 1024 "%.1f")"
    printf '| %s, mirrored to %s | %s | %s | %s | %s | %s |\n' "$simg" "$big" "$braw" "$(div "${big_ir[0]}" "$braw" "%.1f")" \
      "$(div "${big_ir[1]}" "$braw" "%.1f")" "$(div "${big_rss[0]:-}" 1024 "%.1f")" "$(div "${big_rss[1]:-}" 1024 "%.1f")"
  fi
  echo
  echo "### Bits per byte for each image"
  echo
  printf '| image | pixel bytes |'; for c in "${codecs[@]}"; do printf ' %s |' "${name[$c]}"; done; echo
  printf '|---|---:|'; for c in "${codecs[@]}"; do printf -- '---:|'; done; echo
  for img in "${images[@]}"; do
    printf '| %s | %s |' "$img" "${raw[$img]}"
    for c in "${codecs[@]}"; do printf ' %s |' "$(bpb "$c" "$img")"; done
    echo
  done
  echo
  echo "### Conditions"
  echo
  echo "- machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $ncpu cores; load average $load when the timing began; $(date -u '+%Y-%m-%d')"
  echo "- plux: $plux_desc"
  echo "- peers: $(dpkg-query -W -f='${Package} ${Version}, ' libjxl-tools webp libcharls2 libopenjp2-tools optipng 2>/dev/null | sed 's/, $//')"
  echo "- every decode was checked: plux byte for byte against the source file, the peers pixel for pixel; failures: $failures"
} >"$report"

# Chart: bits per byte against encode speed.
data="$work/chart.dat"
: >"$data"
for c in "${codecs[@]}"; do
  b=$(bpb "$c"); s=$(mbs "${enc_us[$c]:-}")
  [[ "$b" == FAIL || "$s" == "–" ]] && continue
  printf '"%s" %s %s %s\n' "${name[$c]}" "$s" "$b" "$([[ $c == plux_* ]] && echo 1 || echo 2)" >>"$data"
done
chart="$work/bench.png"
if [[ -s "$data" ]]; then
  gnuplot <<EOF 2>"$work/gnuplot.log" || log "run.sh: chart failed (see $work/gnuplot.log)"
set terminal pngcairo size 900,560 font "Sans,10" noenhanced
set output "$chart"
set title "Lossless compression: size against encode speed (${#images[@]} images, speed on $simg, one CPU)"
set xlabel "encode speed, MB/s of raw pixel bytes (log scale)"
set ylabel "bits per byte (lower is better)"
set logscale x
set grid
set key off
set offsets graph 0.08, graph 0.25, graph 0.08, graph 0.08
plot "$data" using 2:3:(\$4 == 1 ? 0xd62728 : 0x1f77b4) with points pt 7 ps 1.6 lc rgb variable, \
     "$data" using 2:3:1 with labels offset 1,0.7 left font "Sans,9"
EOF
fi

cat "$report"
if ((!quick)); then
  # The table of bench/effort.sh is kept: it is measured apart.
  kept=$(sed -n '/^## Effort levels of plux cx/,$p' "$here/results.md" 2>/dev/null || true)
  cp "$report" "$here/results.md"
  [[ -n "$kept" ]] && printf '\n%s\n' "$kept" >> "$here/results.md"
  [[ -f "$chart" ]] && mkdir -p "$root/docs" && cp "$chart" "$root/docs/bench.png"
  log "wrote bench/results.md and docs/bench.png"
else
  log "quick run: $report and $chart"
fi
((failures == 0))
