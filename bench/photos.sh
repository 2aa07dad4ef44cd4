#!/usr/bin/env bash
# Fetches a set of real photographs from Debian packages and converts them to
# binary PPM/PGM, the samples every codec of bench/z.sh is given.
#
#   bench/photos.sh [DIR]        (default DIR: bench/photos, git-ignored)
#
# DIR/set/NAME.ppm|pgm  the photograph set (15 images, 0.26 to 1.0 MP, 11 colour
#                       and 4 grey), none of them from the corpus
# DIR/big.ppm           a 6000 x 4000 mosaic of nine real photographs, for the
#                       all-cores decode test
# DIR/debs/             the downloaded .deb files (kept, so a rerun fetches nothing)
# DIR/SOURCES.md        what each image is, where it comes from and its licence
#
# Lossless sources are taken as they are (PNG through pngtopnm). The only
# larger photographs Debian ships are JPEG wallpapers: they are shrunk
# (Lanczos) so the block artefacts are washed out and the pixels behave like
# a camera's, not like a decoded JPEG.
# A rerun with every file present converts nothing; it unpacks the kept .deb
# files again for the list of licences (seconds).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
. "$here/common.sh"
dir="${1:-$here/photos}"
py=/usr/bin/python3
im=/usr/bin/convert   # /usr/local/bin/convert may be a stand-in: use ImageMagick's own

skimage=usr/lib/python3/dist-packages/skimage/data
kde=usr/share/wallpapers
mate=usr/share/backgrounds/mate/nature

# name|package|file in the package|how|licence and author
#   how: png (taken as it is), half (a JPEG with full-resolution colour, shrunk 2x),
#        halfgrey (the same, as grey: a black-and-white photograph), quarter (a JPEG
#        with half-resolution colour, shrunk 4x, so its colour too is 2x below the
#        resolution it was coded at)
# Left out: skimage's moon (every second column repeats its neighbour's steps,
# and 178 of the 256 grey levels are used: an image stretched in both), and
# SciPy's raccoon (a JPEG decoded at its own size: its 8x8 blocks show).
images=(
  "astronaut|python3-skimage|$skimage/astronaut.png|png|public domain (NASA), per skimage.data"
  "coffee|python3-skimage|$skimage/coffee.png|png|CC0, Rachel Michetti, per skimage.data"
  "motorcycle|python3-skimage|$skimage/motorcycle_left.png|png|Middlebury 2014 stereo set, per skimage.data"
  "ihc|python3-skimage|$skimage/ihc.png|png|no known copyright restrictions (microscope, CMMI), per skimage.data"
  "camera|python3-skimage|$skimage/camera.png|png|CC0, Lav Varshney, per skimage.data"
  "gravel|python3-skimage|$skimage/gravel.png|png|CC0, per skimage.data"
  "path|plasma-workspace-wallpapers|$kde/Path/contents/images/2560x1600.jpg|half|metadata.json"
  "onestandsout|plasma-workspace-wallpapers|$kde/OneStandsOut/contents/images/2560x1600.jpg|half|metadata.json"
  "summer1am|plasma-workspace-wallpapers|$kde/summer_1am/contents/images/2560x1600.jpg|half|metadata.json"
  "grey|plasma-workspace-wallpapers|$kde/Grey/contents/images/2560x1600.jpg|halfgrey|metadata.json"
  "coldripple|plasma-workspace-wallpapers|$kde/ColdRipple/contents/images/2560x1600.jpg|halfgrey|metadata.json"
  "eveningglow|plasma-workspace-wallpapers|$kde/EveningGlow/contents/images/2560x1600.jpg|quarter|metadata.json"
  "fallenleaf|plasma-workspace-wallpapers|$kde/FallenLeaf/contents/images/2560x1600.jpg|quarter|metadata.json"
  "twowings|mate-backgrounds|$mate/TwoWings.jpg|quarter|GPL-2+ (mate-backgrounds)"
  "wood|mate-backgrounds|$mate/Wood.jpg|quarter|GPL-2+ (mate-backgrounds)"
)
# Tiles of the 6000 x 4000 mosaic: nine 2560 x 1600 JPEG photographs, each
# scaled to 2000 x 1334 (0.78x, cropped to 3:2 about its centre), three rows of three.
tiles=(
  "plasma-workspace-wallpapers|$kde/BytheWater/contents/images/2560x1600.jpg"
  "plasma-workspace-wallpapers|$kde/ColdRipple/contents/images/2560x1600.jpg"
  "plasma-workspace-wallpapers|$kde/ColorfulCups/contents/images/2560x1600.jpg"
  "plasma-workspace-wallpapers|$kde/EveningGlow/contents/images/2560x1600.jpg"
  "plasma-workspace-wallpapers|$kde/FallenLeaf/contents/images/2560x1600.jpg"
  "plasma-workspace-wallpapers|$kde/OneStandsOut/contents/images/2560x1600.jpg"
  "plasma-workspace-wallpapers|$kde/Path/contents/images/2560x1600.jpg"
  "mate-backgrounds|$mate/LadyBird.jpg"
  "mate-backgrounds|$mate/YellowFlower.jpg"
)

log() { printf '%s\n' "$*" >&2; }

tools=(imagemagick netpbm python3)
install_missing "${tools[@]}"

mkdir -p "$dir/debs" "$dir/set"
dir="$(realpath "$dir")"
rm -rf "$dir"/unpack.*   # left by an interrupted run

# The unpacked tree of a package (fetched once, unpacked once per run).
declare -A tree version
unpacked() {  # package -> path of its unpacked tree (sets tree[] and version[])
  local pkg=$1 deb
  if [[ -z "${tree[$pkg]:-}" ]]; then
    deb=$(ls "$dir/debs/${pkg}_"*.deb 2>/dev/null | head -1 || true)
    if [[ -z "$deb" ]]; then
      apt_update
      (cd "$dir/debs" && apt-get download "$pkg" >&2) || { log "photos: cannot fetch $pkg"; exit 1; }
      deb=$(ls "$dir/debs/${pkg}_"*.deb | head -1)
    fi
    tree[$pkg]=$(mktemp -d "$dir/unpack.XXXXXX")
    dpkg -x "$deb" "${tree[$pkg]}"
    version[$pkg]=$(dpkg-deb -f "$deb" Version)
  fi
}
cleanup() { local t; for t in "${tree[@]}"; do rm -rf "$t"; done; }
trap cleanup EXIT

# KDE wallpapers name their author and licence in metadata.json beside contents/.
kde_licence() {  # unpacked-file-path
  local meta
  meta="$(dirname "$(dirname "$(dirname "$1")")")/metadata.json"
  "$py" - "$meta" <<'EOF'
import json, sys
m = json.load(open(sys.argv[1]))["KPlugin"]
authors = ", ".join(a.get("Name", "?") for a in m.get("Authors", []))
print(f'{m.get("License", "?")}, {authors}')
EOF
}

# Converts one source to DIR/set/NAME.ppm, or .pgm when it comes out grey.
convert_one() {  # how src name
  local how=$1 src=$2 tmp="$dir/set/$3.part"
  case "$how" in
    png) pngtopnm "$src" >"$tmp" 2>/dev/null ;;
    half) "$im" "$src" -strip -filter Lanczos -resize 50% -depth 8 "ppm:$tmp" ;;
    quarter) "$im" "$src" -strip -filter Lanczos -resize 25% -depth 8 "ppm:$tmp" ;;
    halfgrey) "$im" "$src" -strip -filter Lanczos -resize 50% -colorspace Gray -depth 8 "pgm:$tmp" ;;
  esac
  if [[ $(head -c 2 "$tmp") == P5 ]]; then mv "$tmp" "$dir/set/$3.pgm"; else mv "$tmp" "$dir/set/$3.ppm"; fi
}

# ---------------------------------------------------------------- the set
sources="$dir/SOURCES.md"
{
  echo "| image | size | kind | package | file | licence |"
  echo "|---|---|---|---|---|---|"
} >"$sources.part"
for entry in "${images[@]}"; do
  IFS='|' read -r name pkg file how licence <<<"$entry"
  unpacked "$pkg"
  src="${tree[$pkg]}/$file"
  out=$(ls "$dir/set/$name".p[gp]m 2>/dev/null || true)
  [[ -n "$out" ]] || { convert_one "$how" "$src" "$name"; out=$(ls "$dir/set/$name".p[gp]m); }
  [[ $licence == metadata.json ]] && licence=$(kde_licence "$src")
  read -r magic w h < <(head -c 40 "$out" | tr -s ' \n' ' ' | cut -d' ' -f1-3)
  case "$how" in
    png) kind="lossless" ;;
    quarter) kind="JPEG $(identify -format '%wx%h q%Q' "$src" 2>/dev/null) 4:2:x, shrunk 4x" ;;
    *) kind="JPEG $(identify -format '%wx%h q%Q' "$src" 2>/dev/null) 4:4:4, shrunk 2x" ;;
  esac
  [[ $magic == P5 ]] && kind+=", grey" || kind+=", colour"
  printf '| %s | %sx%s | %s | %s %s | /%s | %s |\n' "$(basename "$out")" "$w" "$h" "$kind" \
    "$pkg" "${version[$pkg]}" "$file" "$licence" >>"$sources.part"
done

# ---------------------------------------------------------------- the mosaic
big="$dir/big.ppm"
if [[ ! -f "$big" ]]; then
  t=$(mktemp -d "$dir/unpack.XXXXXX")
  i=0
  for entry in "${tiles[@]}"; do
    IFS='|' read -r pkg file <<<"$entry"
    unpacked "$pkg"
    "$im" "${tree[$pkg]}/$file" -strip -filter Lanczos -resize '2000x1334^' -gravity center \
      -extent 2000x1334 -depth 8 "ppm:$t/$i.ppm"
    i=$((i + 1))
  done
  for r in 0 1 2; do
    pnmcat -lr "$t/$((3 * r)).ppm" "$t/$((3 * r + 1)).ppm" "$t/$((3 * r + 2)).ppm" >"$t/row$r.ppm"
  done
  pnmcat -tb "$t/row0.ppm" "$t/row1.ppm" "$t/row2.ppm" | pamcut -width 6000 -height 4000 >"$big.part"
  mv "$big.part" "$big"
  rm -rf "$t"
fi
{
  echo
  echo "big.ppm (6000x4000, colour): a mosaic of nine JPEG photographs (2560x1600), each scaled"
  echo "to 2000x1334 (0.78x, centre crop to 3:2), three rows of three, cut to 4000 rows; tiles:"
  for entry in "${tiles[@]}"; do
    IFS='|' read -r pkg file <<<"$entry"
    unpacked "$pkg"
    l="GPL-2+ (mate-backgrounds)"
    [[ $pkg == plasma-workspace-wallpapers ]] && l=$(kde_licence "${tree[$pkg]}/$file")
    echo "- $pkg ${version[$pkg]} /$file ($l)"
  done
} >>"$sources.part"
mv "$sources.part" "$sources"
cat "$sources"
log "photos: $(ls "$dir/set" | wc -l) images in $dir/set, and $big"
