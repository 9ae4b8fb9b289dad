#!/usr/bin/env bash
# Installs what sheaf needs on a Debian machine (only what is missing) and builds it into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/install_missing.sh"

packages=(
  g++ cmake make pkg-config googletest libgtest-dev
  libqpdf-dev qpdf
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libharfbuzz-dev libfreetype-dev libjpeg-dev zlib1g-dev
  poppler-utils mupdf-tools
  libjemalloc-dev
)
install_missing "${packages[@]}"

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" >/dev/null
