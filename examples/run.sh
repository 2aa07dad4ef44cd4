#!/usr/bin/env bash
# Installs plux from BUILD_DIR into a fresh prefix, then builds and runs the
# example against the installed pieces only: once with pkg-config (shared and
# static library), once as a CMake package.
#   examples/run.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage/usr" >/dev/null
# lib/ or, on Debian's /usr prefix, lib/<multiarch triplet>/
lib=$(dirname "$(find "$stage/usr" -name libplux.a | head -1)")
[ -n "$lib" ] && [ "$lib" != . ] || { echo "install is missing libplux.a"; exit 1; }
for piece in "$stage/usr/bin/plux" "$stage/usr/include/plux/plux.h" "$lib/libplux.so" "$lib/pkgconfig/plux.pc" \
             "$lib/cmake/plux/pluxConfig.cmake"; do
  [ -e "$piece" ] || { echo "install is missing ${piece#$stage/}"; exit 1; }
done

if [ -e "$here/../docs/plux.1" ] && [ ! -e "$stage/usr/share/man/man1/plux.1" ]; then
  echo "install is missing share/man/man1/plux.1"; exit 1
fi

export PKG_CONFIG_PATH="$lib/pkgconfig"
# The .pc file names the prefix given when installing.
export PKG_CONFIG_SYSROOT_DIR=
cc "$here/encode_buffer.c" $(pkg-config --define-variable=prefix="$stage/usr" --cflags --libs plux) \
   -Wl,-rpath,"$lib" -o "$stage/shared"
"$stage/shared"
cc "$here/encode_buffer.c" -I"$stage/usr/include" "$lib/libplux.a" \
   $(pkg-config --libs-only-l --static plux | sed 's/-lplux//') -o "$stage/static"
"$stage/static"

cmake -S "$here" -B "$stage/cmake-build" -DCMAKE_PREFIX_PATH="$stage/usr" >/dev/null
cmake --build "$stage/cmake-build" >/dev/null
LD_LIBRARY_PATH="$lib" "$stage/cmake-build/encode_buffer"
echo "examples: installed package works"
