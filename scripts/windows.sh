#!/usr/bin/env bash
# Builds sheaf.exe for 64-bit Windows on this Debian machine, packs it with its
# guide into build-windows/sheaf-<version>-windows-x64.zip, and runs the
# end-to-end tests against it under Wine. The cross-built libraries and the
# Wine prefix live in a cache folder outside the repository (SHEAF_WINDOWS_CACHE,
# by default /var/cache/sheaf-win, or ~/.cache/sheaf-win for other users than root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/install_missing.sh"

# The Linux build: its test programs drive sheaf.exe.
"$root/scripts/setup.sh" all

packages=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev binutils-mingw-w64-x86-64
  wine wine64 ninja-build dpkg-dev tmux locales python3
  libgumbo-dev libharfbuzz-dev
)
install_missing "${packages[@]}"

# The Chinese locale gives Wine code page 936, as on a Chinese Windows.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  as_root localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

# Source packages need deb-src entries: the machine's own deb entries, as deb-src.
if ! apt-cache showsrc qpdf 2>/dev/null | grep -q '^Package: qpdf'; then
  entries=$(
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] && awk 'BEGIN { RS = ""; ORS = "\n\n" }
        /(^|\n)Types:[^\n]*deb([ \t]|\n|$)/ && !/(^|\n)Enabled: *no/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done
  )
  lines=$( (cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true) |
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p')
  [ -n "$entries" ] && printf '%s\n' "$entries" | as_root tee /etc/apt/sources.list.d/sheaf-deb-src.sources >/dev/null
  [ -n "$lines" ] && printf '%s\n' "$lines" | as_root tee /etc/apt/sources.list.d/sheaf-deb-src.list >/dev/null
  as_root apt-get update -qq
fi

if [ -n "${SHEAF_WINDOWS_CACHE:-}" ]; then
  cache=$SHEAF_WINDOWS_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/sheaf-win
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/sheaf-win
fi
mkdir -p "$cache"
# One build of the dependencies at a time: a second run (another work tree)
# would empty the folder the first one is filling.
flock "$cache/deps.lock" bash "$root/scripts/windows/dependencies.sh" "$cache/deps"

# sheaf.exe, and the platform layer's own test
echo "Building build-windows/sheaf.exe" >&2
export SHEAF_WINDOWS_DEPS=$cache/deps/prefix
# Quiet unless it fails; then the end of what it said.
quiet() {
  local out
  if ! out=$("$@" 2>&1); then
    printf '%s\n' "$out" | tail -n 40 >&2
    exit 1
  fi
}
quiet cmake -S "$root" -B "$root/build-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/scripts/windows/toolchain.cmake" -DBUILD_TESTING=ON
quiet nice cmake --build "$root/build-windows"
exe=$root/build-windows/sheaf.exe
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build-windows/CMakeCache.txt")
echo "Built build-windows/sheaf-$version-windows-x64.zip (sheaf.exe and 使用说明.txt)" >&2

# A copy for a user's machine needs no DLL beyond the ones every Windows has.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -f | tr '\n' ' ')
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | advapi32.dll) ;;
    *) echo "sheaf.exe needs $dll; it must link statically (imports: $imports)" >&2; exit 1 ;;
  esac
done

# Wine: its own prefix, no window system, no diagnostics on stderr.
export WINEPREFIX=$cache/wine WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/.sheaf-ready" ]; then
  rm -rf "$WINEPREFIX"
  # No Mono or Gecko: a console program needs neither, and their installers would ask.
  WINEDLLOVERRIDES='mscoree=;mshtml=' wineboot -i >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.sheaf-ready"
fi
# One Wine server, with Wine's own background services, for the whole run:
# started here, they hold none of the pipes the tests read the program through,
# and no test pays for their start.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit 0 </dev/null >/dev/null 2>&1

echo "Running the Windows platform tests under Wine and checking the zip" >&2
(cd "$root/build-windows" && ctest --output-on-failure)
echo "Running the end-to-end tests against sheaf.exe under Wine" >&2
cd "$root/build"
SHEAF_BINARY=$exe SHEAF_EMULATOR=wine ctest -L end-to-end --output-on-failure -j"$(nproc)"
