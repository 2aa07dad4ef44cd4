#!/usr/bin/env bash
# Installs the peer codecs and tools the benchmark needs (Debian packages).
# Safe to rerun: apt-get skips what is already installed.
set -euo pipefail

pkgs=(libjxl-tools webp libcharls-dev libopenjp2-tools optipng imagemagick
      netpbm valgrind gnuplot-nox time cmake g++ pkg-config)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
echo "bench setup: all tools present"
