#!/usr/bin/env bash
# Builds plux, compresses the sample image, restores it and compares the
# restored file with the original.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
cmake -S "$root" -B "$root/build-demo" -DCMAKE_BUILD_TYPE=Release -DPLUX_TESTS=OFF >/dev/null
cmake --build "$root/build-demo" --target plux -j"$(nproc)" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$root/build-demo/plux" c "$root/samples/astronaut.tga"
"$root/build-demo/plux" e astronaut.plx restored.tga
cmp "$root/samples/astronaut.tga" restored.tga
echo "restored.tga is identical to samples/astronaut.tga"
