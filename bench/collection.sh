#!/usr/bin/env bash
# Fetches and builds a collection of real-world Targa and Sun raster files.
#
#   bench/collection.sh [DIR]        (default DIR: bench/collection, git-ignored)
#
# DIR/pkg/PACKAGE/  Targa and Sun raster files that Debian packages ship (games'
#                   textures, an image library's test images), at most CAP files
#                   of each kind per package (env COLLECTION_CAP, default 40),
#                   chosen by a hash of their path so the sample is the same on
#                   every run; a file's kind is read from its header
# DIR/made/TOOL/    files written on this machine by ImageMagick, netpbm, Pillow
#                   and a small writer of 16-bit and footer files (write_images.py),
#                   from images of ../shared/corpus and crops of them
# DIR/debs/         the downloaded .deb files (kept, so a rerun fetches nothing)
#
# A rerun skips every package and tool whose folder is complete (a .done mark),
# so it takes seconds. Delete a folder to rebuild it. Installs the tools it
# needs (Debian packages) when one is missing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=bench/common.sh
. "$here/common.sh"
root="$(cd "$here/.." && pwd)"
dir="${1:-$here/collection}"
cap="${COLLECTION_CAP:-40}"
corpus="${CORPUS:-$root/../shared/corpus}"
py=/usr/bin/python3
im=/usr/bin/convert   # /usr/local/bin/convert may be a stand-in: use ImageMagick's own

# Package and version of every .deb the collection comes from. A version that
# the archive no longer serves is replaced by the current one (and reported).
packages=(
  megaglest-data=3.13.0-3
  trophy-data=2.0.3-2
  seahorse-adventures=1.1+dfsg-6
  searchandrescue-data=1.3.0-1.1
  blobandconquer-data=1.11-dfsg+20-2
  davegnukem-data=1.0.3-4
  between=6+dfsg1-4
  krank=0.7+dfsg2-4
  gravitation=3+dfsg1-5
  crack-attack=1.1.14-9.2
  holotz-castle-data=1.3.14-12
  gdk-pixbuf-tests=2.42.10+dfsg-1+deb12u4
  libsdl2-image-tests=2.6.3+dfsg-1
)

log() { printf '%s\n' "$*" >&2; }

# ---------------------------------------------------------------- tools
tools=(imagemagick netpbm python3-pil optipng libjxl-tools)
install_missing "${tools[@]}"

mkdir -p "$dir/debs" "$dir/pkg" "$dir/made"
rm -rf "$dir"/unpack.* "$dir"/netpbm.*   # left by an interrupted run
dir="$(realpath "$dir")"

# ---------------------------------------------------------------- packages
# Copies at most $cap files of each kind from an unpacked package to OUT,
# flattening their paths (a/b/c.tga -> a__b__c.tga).
sample() {  # unpacked_tree out
  "$py" - "$1" "$2" "$cap" "$here" <<'EOF'
import hashlib, os, shutil, sys
tree, out, cap, here = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
sys.path.insert(0, here)
import imgheader
found = []
for base, _dirs, files in os.walk(tree):
    for name in files:
        if name.lower().endswith((".tga", ".ras")):
            path = os.path.join(base, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(os.path.relpath(path, tree))
by_kind = {}
for rel in found:
    by_kind.setdefault(imgheader.read_header(os.path.join(tree, rel))["kind"], []).append(rel)
os.makedirs(out, exist_ok=True)
n = 0
for kind, rels in sorted(by_kind.items()):
    rels.sort(key=lambda r: hashlib.sha1(r.encode()).hexdigest())
    for rel in rels[:cap]:
        dest = os.path.join(out, rel.lstrip("./").replace("/", "__"))
        shutil.copyfile(os.path.join(tree, rel), dest)
        n += 1
print(f"{n} of {len(found)} files in {len(by_kind)} kinds")
EOF
}

for entry in "${packages[@]}"; do
  pkg=${entry%%=*} ver=${entry#*=}
  out="$dir/pkg/$pkg"
  [[ -f "$out/.done" ]] && continue
  deb=$(ls "$dir/debs/${pkg}_"*.deb 2>/dev/null | head -1 || true)
  if [[ -z "$deb" ]]; then
    apt_update
    (cd "$dir/debs" && apt-get download "$pkg=$ver" >&2) ||
      { log "collection: $pkg $ver not served, fetching the current version";
        (cd "$dir/debs" && apt-get download "$pkg" >&2) || { log "collection: cannot fetch $pkg"; continue; }; }
    deb=$(ls "$dir/debs/${pkg}_"*.deb | head -1)
  fi
  tmp=$(mktemp -d "$dir/unpack.XXXXXX")
  dpkg -x "$deb" "$tmp"
  rm -rf "$out"
  log "$pkg ($(basename "$deb")): $(sample "$tmp" "$out")"
  rm -rf "$tmp"
  touch "$out/.done"
done

# ---------------------------------------------------------------- made files
# Source images, as PNG: whole corpus images and crops, two of odd width, and
# each with an alpha channel (a soft-edged mask, as sprites and textures have).
src="$dir/made/src"
if [[ ! -f "$src/.done" ]]; then
  rm -rf "$src" && mkdir -p "$src"
  # no time stamps in the PNG files, so every run makes the same bytes
  png=(-strip -define png:exclude-chunks=date,time)
  "$im" "$corpus/keong_macan.tga" "${png[@]}" "$src/keong.png"
  "$im" "$corpus/bliznaca.tga" "${png[@]}" "$src/bliznaca.png"
  "$im" "$corpus/riaphotographs.ras" "${png[@]}" "$src/ria.png"
  "$im" "$corpus/ellipses.tga" "${png[@]}" "$src/ellipses.png"
  "$im" "$corpus/flower.ras" -crop 757x505+600+400 +repage "${png[@]}" "$src/flower757.png"
  "$im" "$corpus/keong_macan.tga" -crop 333x251+80+120 +repage "${png[@]}" "$src/keong333.png"
  for b in keong bliznaca ria ellipses flower757 keong333; do
    # alpha: the image's lightness, thresholded and blurred (an opaque shape with a soft edge)
    "$im" "$src/$b.png" \( +clone -colorspace Gray -threshold 45% -blur 0x2 \) -alpha off \
      -compose CopyOpacity -composite "${png[@]}" "$src/${b}_a.png"
  done
  touch "$src/.done"
fi
bases=(keong bliznaca ria ellipses flower757 keong333)

made() {  # tool -> true when DIR/made/TOOL still has to be built (and empties it)
  [[ -f "$dir/made/$1/.done" ]] && return 1
  rm -rf "$dir/made/$1" && mkdir -p "$dir/made/$1"
}

if made imagemagick; then
  o="$dir/made/imagemagick"
  for b in "${bases[@]}"; do
    s="$src/$b.png" a="$src/${b}_a.png"
    "$im" "$s" -alpha off -type TrueColor -compress None "$o/$b.rgb.tga"
    "$im" "$s" -alpha off -type TrueColor -compress RLE "$o/$b.rgb_rle.tga"
    "$im" "$a" -type TrueColorAlpha -compress None "$o/$b.rgba.tga"
    "$im" "$a" -type TrueColorAlpha -compress RLE "$o/$b.rgba_rle.tga"
    "$im" "$s" -alpha off -type Grayscale -compress None "$o/$b.grey.tga"
    "$im" "$s" -alpha off -type Grayscale -compress RLE "$o/$b.grey_rle.tga"
    "$im" "$s" -alpha off -colors 256 -type Palette -compress None "$o/$b.pal.tga"
    "$im" "$s" -alpha off -colors 64 -type Palette -compress RLE "$o/$b.pal64_rle.tga"
    "$im" "$s" -alpha off "$o/$b.rgb.ras"                                  # type 3 (RGB order)
    "$im" "$a" -type TrueColorAlpha "$o/$b.rgba.ras"                       # depth 32
    "$im" "$s" -alpha off -type Grayscale "$o/$b.grey.ras"                 # type 3, depth 24
    "$im" "$s" -alpha off -colors 200 -type Palette "$o/$b.pal.ras"        # depth 8, colour map
  done
  touch "$o/.done"
fi

if made netpbm; then
  o="$dir/made/netpbm"
  t=$(mktemp -d "$dir/netpbm.XXXXXX")
  # pamtotga stores the input's name as it was given in the id field: a
  # relative one, so the files are the same on every run
  cd "$t"
  for b in "${bases[@]}"; do
    pngtopnm "$src/$b.png" >"$b.ppm" 2>/dev/null
    ppmtopgm "$b.ppm" >"$b.pgm"
    pnmquant 256 "$b.ppm" >"$b.256.ppm" 2>/dev/null
    pnmquant 16 "$b.ppm" >"$b.16.ppm" 2>/dev/null
    # pamtotga writes run-length data unless told -norle
    pamtotga -rgb -norle "$b.ppm" >"$o/$b.rgb.tga" 2>/dev/null
    pamtotga -rgb "$b.ppm" >"$o/$b.rgb_rle.tga" 2>/dev/null
    pamtotga -mono -norle "$b.pgm" >"$o/$b.grey.tga" 2>/dev/null
    pamtotga -mono "$b.pgm" >"$o/$b.grey_rle.tga" 2>/dev/null
    pamtotga -cmap -norle "$b.256.ppm" >"$o/$b.cmap.tga" 2>/dev/null
    pamtotga -cmap "$b.16.ppm" >"$o/$b.cmap16_rle.tga" 2>/dev/null
    pamtotga -cmap16 -norle "$b.16.ppm" >"$o/$b.cmap16x16bit.tga" 2>/dev/null
    pnmtorast "$b.ppm" >"$o/$b.rgb.ras" 2>/dev/null
    # pnmtorast writes run-length data (type 2) at depth 8 unless told -standard
    pnmtorast -standard "$b.pgm" >"$o/$b.grey.ras" 2>/dev/null
    pnmtorast -rle "$b.pgm" >"$o/$b.grey_rle.ras" 2>/dev/null
    pnmtorast -standard "$b.256.ppm" >"$o/$b.cmap.ras" 2>/dev/null
    pnmtorast -rle "$b.16.ppm" >"$o/$b.cmap16_rle.ras" 2>/dev/null
  done
  cd "$dir"
  rm -rf "$t"
  touch "$o/.done"
fi

if made pillow; then
  "$py" - "$src" "$dir/made/pillow" "${bases[@]}" <<'EOF'
import sys
from PIL import Image
src, out, bases = sys.argv[1], sys.argv[2], sys.argv[3:]
for b in bases:
    rgb = Image.open(f"{src}/{b}.png").convert("RGB")
    rgba = Image.open(f"{src}/{b}_a.png").convert("RGBA")
    grey = rgb.convert("L")
    la = Image.merge("LA", (grey, rgba.getchannel("A")))
    pal = rgb.quantize(256)
    pal32 = rgb.quantize(32)
    for name, im in (("rgb", rgb), ("rgba", rgba), ("l", grey), ("la", la), ("p", pal), ("p32", pal32)):
        im.save(f"{out}/{b}.{name}.tga", "TGA")
        im.save(f"{out}/{b}.{name}_rle.tga", "TGA", compression="tga_rle")
    # an identification field whose length is not a multiple of 3
    rgb.save(f"{out}/{b}.rgb_id5.tga", "TGA", id_section=b"plux!")
    rgb.save(f"{out}/{b}.rgb_id5_rle.tga", "TGA", id_section=b"plux!", compression="tga_rle")
    rgb.save(f"{out}/{b}.rgb_topleft.tga", "TGA", orientation=1)
EOF
  touch "$dir/made/pillow/.done"
fi

if made writer; then
  "$py" "$here/write_images.py" "$src" "$dir/made/writer" "${bases[@]}"
  touch "$dir/made/writer/.done"
fi

n=$(find "$dir/pkg" "$dir/made" -type f \( -iname '*.tga' -o -iname '*.ras' \) -not -path "$src/*" | wc -l)
log "collection: $n files in $dir"
