#!/usr/bin/env bash
# Makes the fuzzers' seed corpora: small valid images of every accepted kind
# (with the odd parts the reader must keep: an identification field, a
# footer, row padding, a 32-bit depth field) and their .plx files, compressed
# in both modes by the plux binary given.
#   fuzz/make_seeds.sh PLUX_BINARY OUT_DIR  ->  OUT_DIR/images, OUT_DIR/compressed
set -euo pipefail
plux=$(realpath "$1")
out=$2
fixtures=$(realpath "$(dirname "$0")/../tests/data")
mkdir -p "$out/images" "$out/compressed"
images=$(realpath "$out/images")
compressed=$(realpath "$out/compressed")

# perl writes the bytes: a header from pack, then pixels from a formula.
# $1: file, $2: pack template, $3: header values, $4: pixel count, $5: extra bytes
write_image() {
    perl -e '
        my ($file, $template, $values, $count, $extra) = @ARGV;
        open my $f, ">:raw", $file or die;
        print $f pack($template, split(/,/, $values));
        print $f pack("C*", map { ($_ * 37 + ($_ >> 3) * 11) & 255 } 0 .. $count - 1);
        print $f $extra;
    ' "$@"
}

sun='N N N N N N N N'
tga='C C C v v C v v v v C C'
write_image "$images/true.tga"     "$tga" 0,0,2,0,0,0,0,0,8,6,24,0        $((8 * 6 * 3)) ''
write_image "$images/depth32.tga"  "$tga" 0,0,2,0,0,0,0,0,16,16,32,8      $((16 * 16 * 4)) ''
write_image "$images/grey.tga"     "$tga" 0,0,3,0,0,0,0,0,9,7,8,0         $((9 * 7)) ''
write_image "$images/mapped.tga"   "$tga" 0,1,1,0,256,24,0,0,6,5,8,0      $((768 + 6 * 5)) ''
write_image "$images/idfield.tga"  "$tga" 5,0,2,0,0,0,0,0,4,3,24,0        $((5 + 4 * 3 * 3)) \
    "TRUEVISION-XFILE."
write_image "$images/odd.ras"      "$sun" 1504078485,5,3,24,48,1,0,0     $((5 * 3 * 3 + 3)) ''
write_image "$images/wide.ras"     "$sun" 1504078485,40,2,24,240,0,0,0   $((40 * 2 * 3)) ''
# Two bands of a one-component image (180 rows each).
write_image "$images/tall.tga"     "$tga" 0,0,3,0,0,0,0,0,3,200,8,0       $((3 * 200)) ''
write_image "$images/empty.tga"    "$tga" 0,0,2,0,0,0,0,0,0,3,24,0        0 ''

# Targa and Sun raster kinds of the version-4 container: 16-bit fields, an
# id field that shifts pixels, a small colour map, depth 8 and 32 rasters.
write_image "$images/depth16.tga"  "$tga" 3,0,2,0,0,0,0,0,24,16,16,0      $((3 + 24 * 16 * 2)) ''
write_image "$images/greyalpha.tga" "$tga" 0,0,3,0,0,0,0,0,5,4,16,8       $((5 * 4 * 2)) ''
write_image "$images/smallmap.tga" "$tga" 0,1,1,0,16,24,0,0,5,4,8,0       $((48 + 5 * 4)) ''
write_image "$images/mapped8.ras"  "$sun" 1504078485,5,3,8,18,1,1,768     $((768 + 6 * 3)) ''
write_image "$images/depth32_sun.ras" "$sun" 1504078485,4,3,32,48,3,0,0   $((4 * 3 * 4)) ''
# Run-length packets: runs, raw packets and one across a row end (a header
# byte, then the pixel or pixels), and Sun raster byte runs with an escape.
write_bytes() { perl -e 'open my $f, ">:raw", shift or die; print $f pack("C*", @ARGV)' "$@"; }
write_bytes "$images/runs.tga" 0 0 10 0 0 0 0 0 0 0 0 0 4 0 3 0 24 0 \
    130 1 2 3  1 4 5 6 7 8 9  131 10 11 12  0 13 14 15  1 16 17 18 19 20 21
write_bytes "$images/runs32.tga" 0 0 10 0 0 0 0 0 0 0 0 0 3 0 2 0 32 8 \
    133 1 2 3 255
write_bytes "$images/runsgrey.tga" 0 0 11 0 0 0 0 0 0 0 0 0 5 0 2 0 8 0  132 7  4 1 2 3 4 5
# Large enough to be coded rather than stored, small enough for the compress
# target's input limit (1200 bytes, run.sh): each of 16 rows of 24 pixels
# (32 bits) a run of 8, then 16 raw pixels of a smooth ramp.
perl -e 'open my $f, ">:raw", $ARGV[0] or die;
         print $f pack("CCCvvCvvvvCC", 0, 0, 10, 0, 0, 0, 0, 0, 24, 16, 32, 8);
         for my $y (0 .. 15) {
             print $f pack("C*", 128 + 7, 9, 9, 9, 255, 15);
             print $f pack("C*", map { my $x = $_; map { ($x * 3 + $y * 2 + $_ * 50) & 255 } 0 .. 3 } 0 .. 15);
         }' "$images/runs_coded.tga"
write_bytes "$images/runs_sun.ras" 89 166 106 149 0 0 0 5 0 0 0 2 0 0 0 24 0 0 0 12 0 0 0 2 0 0 0 0 0 0 0 0 \
    128 6 9  1 2 128 0 4  128 20 0

# netpbm: the header text is kept, so comments and odd spacing are seeds too.
write_pnm() { perl -e 'open my $f, ">:raw", $ARGV[0] or die; print $f $ARGV[1];
                       print $f pack("C*", map { ($_ * 29) & 255 } 0 .. $ARGV[2] - 1)' "$@"; }
write_pnm "$images/comment.pgm"  $'P5\n# comment\n7 5\n255\n' $((7 * 5))
write_pnm "$images/colour.ppm" $'P6 6 4 15\n' $((6 * 4 * 3))
write_pnm "$images/rgba.pam" $'P7\nWIDTH 5\nHEIGHT 4\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' $((5 * 4 * 4))
write_pnm "$images/wide.pgm" $'P5\n6 4\n65535\n' $((6 * 4 * 2))
write_pnm "$images/wide_ga.pam" $'P7\nWIDTH 4\nHEIGHT 3\nDEPTH 2\nMAXVAL 4095\nENDHDR\n' $((4 * 3 * 4))
# PNG: a signature, IHDR, a chunk before and after the image data, IEND.
# $1: file, $2: width, $3: height, $4: bit depth, $5: colour type, $6: interlace, $7: bytes a row
write_png() {
    perl -MCompress::Zlib -e '
        my ($file, $w, $h, $depth, $type, $interlace, $row) = @ARGV;
        sub chunk { my ($t, $d) = @_; pack("N", length $d) . $t . $d . pack("N", crc32($t . $d)) }
        my $rows = join "", map { my $y = $_; "\0" . pack("C*", map { ($_ * 5 + $y * 3) & 255 } 1 .. $row) } 1 .. $h;
        # Interlaced rows are not laid out here: only small images, read as a whole pass.
        open my $f, ">:raw", $file or die;
        print $f "\x89PNG\r\n\x1a\n", chunk("IHDR", pack("NNCCCCC", $w, $h, $depth, $type, 0, 0, $interlace));
        print $f chunk("PLTE", pack("C*", map { $_ & 255 } 0 .. 47)) if $type == 3;
        print $f chunk("tEXt", "Title\0seed"), chunk("IDAT", compress($rows)), chunk("zzZz", "after"), chunk("IEND", "");
    ' "$@"
}
write_png "$images/rgb.png"      6 4 8 2 0 18
write_png "$images/rgba16.png"   3 3 16 6 0 24
write_png "$images/grey2.png"    9 4 2 0 0 3
write_png "$images/palette4.png" 7 5 4 3 0 4

cd "$compressed"
for image in "$images"/*; do
    name=$(basename "$image")
    "$plux" c "$image" "${name%.*}.plx" >/dev/null
    "$plux" cx "$image" "${name%.*}.x.plx" >/dev/null
    "$plux" cz "$image" "${name%.*}.z.plx" >/dev/null
done
# Mode z files with one, two and three strips (the kept test fixtures).
cp "$fixtures"/z-strips-*.plx "$compressed/"

echo "seeds: $(ls "$images" | wc -l) images, $(ls "$compressed" | wc -l) compressed files in $out"
