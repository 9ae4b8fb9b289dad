#!/usr/bin/env bash
# Installs what sheaf needs on a Debian machine (only what is missing) and
# builds into build/: the program alone, or the targets named as arguments.
# Says what it is doing at each stage that takes a while.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/install_missing.sh"

packages=(
  g++ cmake make ninja-build pkg-config googletest libgtest-dev
  libqpdf-dev qpdf
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libharfbuzz-dev libfreetype-dev libjpeg-dev zlib1g-dev
  poppler-utils mupdf-tools
  libjemalloc-dev
)
install_missing "${packages[@]}"

# Once configured, the build itself notices a changed CMakeLists.txt. Ninja
# finds nothing to do in a tenth of a second, make takes seconds.
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  echo "正在配置构建（cmake）" >&2
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
targets=("${@:-sheaf}")
# Quiet when there is nothing to do; one line once something gets compiled,
# and the end of the compiler's output if it fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
follow_build() {
  local line said=
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [ -z "$said" ] && [[ $line == *"Building "* || $line == *"Linking "* ]]; then
      echo "正在编译：${targets[*]}（第一次需要几分钟）" >&2
      said=1
    fi
  done
}
if ! cmake --build "$root/build" -j"$(nproc)" --target "${targets[@]}" 2>&1 | follow_build; then
  tail -n 40 "$log" >&2
  exit 1
fi
