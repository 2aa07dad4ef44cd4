#!/bin/bash
# Makes the mode z fixtures: z-strips-N.ras, a small textured Sun raster
# whose height gives N strips, and z-strips-N.plx, what `plux cz` makes of
# it. Run it again whenever the strip coder changes the bytes of a strip
# (tests/driver/mode_z_test.cpp decodes the .plx files and makes them anew):
#
#   bash tests/data/make_z_fixtures.sh [path of the plux binary]
#
# The sources are 5 pixels wide, so their rows carry a byte of padding that
# the coded file does not keep: even a coder that stores samples as they are
# writes a coded file rather than the stored one.
set -euo pipefail
cd "$(dirname "$0")"
plux=${1:-../../build/plux}
for strips in 1 2 3; do
  case $strips in 1) height=300 ;; 2) height=1100 ;; 3) height=1600 ;; esac
  python3 - "$height" "z-strips-$strips.ras" <<'PY'
import struct, sys
height, name = int(sys.argv[1]), sys.argv[2]
width, row = 5, 16  # 15 bytes of pixels and one of padding
pixels = bytearray()
seed = 12345
for y in range(height):
    for x in range(width * 3):
        seed = (seed * 1103515245 + 12345) & 0x7fffffff
        pixels.append((x * 7 + y * 3 + (seed >> 16) % 9) & 255)
    pixels.append(0)
header = struct.pack('>8I', 0x59A66A95, width, height, 24, row * height, 1, 0, 0)
open(name, 'wb').write(header + pixels)
PY
  "$plux" cz -q -j 3 "z-strips-$strips.ras" "z-strips-$strips.plx"
done
