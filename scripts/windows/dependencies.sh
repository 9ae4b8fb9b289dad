#!/usr/bin/env bash
# Cross-builds sheaf's Windows dependencies (QPDF, MuPDF and what they need) as
# static x86_64 MinGW-w64 libraries from Debian's source packages.
#   usage: dependencies.sh FOLDER
# FOLDER/prefix gets include/, lib/ and lib/pkgconfig/. A finished build
# leaves a stamp naming this recipe; with the same stamp present nothing is
# done, otherwise the folder is emptied and everything is built from scratch.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$1
prefix=$cache/prefix
host=x86_64-w64-mingw32
stamp=$cache/complete
recipe=$(cat "$here/dependencies.sh" "$here/gumbo_stub.c" | sha256sum | cut -d' ' -f1)

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
  exit 0
fi

echo "Building the Windows dependencies into $cache (about 6 minutes on 2 cores)" >&2
rm -rf "$cache"
mkdir -p "$cache/src" "$prefix/include" "$prefix/lib/pkgconfig"
jobs=$(nproc)
cc=$host-gcc-posix
cxx=$host-g++-posix
log=$cache/build.log
# pkg-config must see only what is built here, never the machine's own libraries.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
: >"$log"

# Runs a quiet build step; on failure shows the end of its log.
step() {
  echo "  $1" >&2
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "Windows dependency build failed; full log: $log" >&2
    exit 1
  fi
}

cmake_cross=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_SYSTEM_NAME=Windows
  -DCMAKE_SYSTEM_PROCESSOR=x86_64
  -DCMAKE_C_COMPILER="$cc"
  -DCMAKE_CXX_COMPILER="$cxx"
  -DCMAKE_RC_COMPILER=$host-windres
  -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/$host"
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_INSTALL_PREFIX="$prefix"
)

# Source packages. jbig2dec's base version: the security update's files are not
# always on the mirrors, and the base version is all MuPDF needs.
cd "$cache/src"
step "fetching source packages" apt-get source -qq --download-only qpdf mupdf libjpeg-turbo freetype jbig2dec=0.19-3
for dsc in *.dsc; do
  step "unpacking $dsc" dpkg-source --no-check -x "$dsc"
done
src() { find "$cache/src" -maxdepth 1 -type d -name "$1-*" | head -n1; }
# The upstream version of an unpacked source folder: "mupdf-1.21.1+ds2" is 1.21.1.
version_of() { local v=${1##*/}; v=${v#*-}; echo "${v%%[+~]*}"; }

# zlib: MinGW's own static package.
cp /usr/$host/lib/libz.a "$prefix/lib/"
cp /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$prefix/include/"

# libjpeg-turbo, static, without SIMD (no assembler needed).
jpeg=$(src libjpeg-turbo)
step "configuring libjpeg-turbo" cmake -S "$jpeg" -B "$jpeg/build" "${cmake_cross[@]}" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
step "building libjpeg-turbo" nice cmake --build "$jpeg/build" -j"$jobs" --target jpeg-static
cp "$jpeg/build/libjpeg.a" "$prefix/lib/"
cp "$jpeg/jpeglib.h" "$jpeg/jmorecfg.h" "$jpeg/jerror.h" "$jpeg/build/jconfig.h" "$prefix/include/"

# QPDF, static, with its own crypto. Its CMake names Advapi32, MinGW's import
# library is advapi32, and Linux file names are case-sensitive.
qpdf=$(src qpdf)
grep -rl 'Advapi32' "$qpdf" --include=CMakeLists.txt | xargs -r sed -i 's/Advapi32/advapi32/g'
step "configuring QPDF" cmake -S "$qpdf" -B "$qpdf/build" "${cmake_cross[@]}" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_DOC=OFF \
  -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON -DDEFAULT_CRYPTO=native \
  -DLIBJPEG_H_PATH="$prefix/include" -DLIBJPEG_LIB_PATH="$prefix/lib/libjpeg.a" \
  -DZLIB_H_PATH="$prefix/include" -DZLIB_LIB_PATH="$prefix/lib/libz.a"
step "building QPDF (about 3 minutes)" nice cmake --build "$qpdf/build" -j"$jobs" --target libqpdf
cp "$qpdf/build/libqpdf/libqpdf.a" "$prefix/lib/"
cp -r "$qpdf/include/qpdf" "$prefix/include/"
cat >"$prefix/lib/pkgconfig/libqpdf.pc" <<PC
prefix=\${pcfiledir}/../..
Name: libqpdf
Description: PDF transformation library (static, Windows)
Version: $(version_of "$qpdf")
Libs: -L\${prefix}/lib -lqpdf -ljpeg -lz -ladvapi32
Cflags: -I\${prefix}/include
PC

# freetype, static, with the zlib above (left alone, it compiles in a copy of
# its own that clashes with it) and without the other optional libraries.
freetype=$(src freetype)
step "configuring freetype" cmake -S "$freetype" -B "$freetype/build" "${cmake_cross[@]}" \
  -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON -DZLIB_INCLUDE_DIR="$prefix/include" \
  -DZLIB_LIBRARY="$prefix/lib/libz.a" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
step "building freetype" nice cmake --build "$freetype/build" -j"$jobs"
step "installing freetype" cmake --install "$freetype/build"

# jbig2dec: its library sources, compiled directly. Its Windows header is
# written for MSVC, which spells inline __inline.
jbig2=$(src jbig2dec)
(
  cd "$jbig2"
  objs=()
  for f in jbig2.c jbig2_arith.c jbig2_arith_int.c jbig2_arith_iaid.c jbig2_huffman.c jbig2_hufftab.c \
           jbig2_segment.c jbig2_page.c jbig2_symbol_dict.c jbig2_text.c jbig2_generic.c \
           jbig2_refinement.c jbig2_mmr.c jbig2_halftone.c jbig2_image.c jbig2_image_pbm.c; do
    $cc -O2 -Dinline=__inline__ -c "$f" -o "${f%.c}.o"
    objs+=("${f%.c}.o")
  done
  $host-ar rcs "$prefix/lib/libjbig2dec.a" "${objs[@]}"
) >>"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "jbig2dec build failed; full log: $log" >&2; exit 1; }
cp "$jbig2/jbig2.h" "$prefix/include/"

# harfbuzz and gumbo: headers only. MuPDF compiles against them, but only its
# HTML and text-shaping code calls them, and both stay out of this build.
mkdir -p "$prefix/include/harfbuzz" "$prefix/include/gumbo"
cp /usr/include/harfbuzz/*.h "$prefix/include/harfbuzz/"
cp /usr/include/gumbo.h /usr/include/tag_enum.h "$prefix/include/gumbo/"
$cc -O2 -I"$prefix/include/gumbo" -c "$here/gumbo_stub.c" -o "$cache/gumbo_stub.o"
$host-ar rcs "$prefix/lib/libgumbo_stub.a" "$cache/gumbo_stub.o"

# MuPDF: the PDF reader and writer only.
mupdf=$(src mupdf)
mupdf_flags=(
  OS=mingw64-cross build=release USE_SYSTEM_LIBS=yes USE_SYSTEM_MUJS=yes USE_SYSTEM_LCMS2=yes
  HAVE_OBJCOPY=no HAVE_GLUT=no HAVE_X11=no HAVE_PTHREAD=no HAVE_LIBCRYPTO=no
  CC="$cc" CXX="$cxx" LD="$cc" AR=$host-ar
  SYS_FREETYPE_CFLAGS="-I$prefix/include/freetype2"
  SYS_HARFBUZZ_CFLAGS="-I$prefix/include/harfbuzz"
  SYS_GUMBO_CFLAGS="-I$prefix/include/gumbo"
  SYS_LIBJPEG_CFLAGS="-I$prefix/include"
  SYS_ZLIB_CFLAGS="-I$prefix/include"
  SYS_JBIG2DEC_CFLAGS="-I$prefix/include"
  XCFLAGS="-DFZ_ENABLE_XPS=0 -DFZ_ENABLE_SVG=0 -DFZ_ENABLE_CBZ=0 -DFZ_ENABLE_IMG=0 -DFZ_ENABLE_HTML=0 \
-DFZ_ENABLE_EPUB=0 -DFZ_ENABLE_JPX=0 -DFZ_ENABLE_JS=0 -DFZ_ENABLE_ICC=0 -DFZ_ENABLE_OCR_OUTPUT=0 \
-DFZ_ENABLE_DOCX_OUTPUT=0 -DFZ_ENABLE_ODT_OUTPUT=0 -DTOFU -DTOFU_CJK -DTOFU_SIL -DTOFU_NOTO -DTOFU_EMOJI \
-DTOFU_HISTORIC -DTOFU_SYMBOL"
)
mkdir -p "$mupdf/source/pdf/cmaps"
step "generating MuPDF's CMaps" make -C "$mupdf" "${mupdf_flags[@]}" generate
step "building MuPDF (about 2 minutes)" nice make -C "$mupdf" -j"$jobs" "${mupdf_flags[@]}" libs
# The base-14 fonts: Debian's source holds them only as generated C files,
# which the Makefile compiles only when it also finds the font files.
(
  cd "$mupdf"
  fonts=()
  for f in generated/resources/fonts/urw/*.cff.c; do
    $cc -O0 -c "$f" -o "${f%.c}.o"
    fonts+=("${f%.c}.o")
  done
  $host-ar rs build/mingw64-cross/release/libmupdf.a "${fonts[@]}"
) >>"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "MuPDF font build failed; full log: $log" >&2; exit 1; }
cp "$mupdf/build/mingw64-cross/release/libmupdf.a" "$mupdf/build/mingw64-cross/release/libmupdf-third.a" "$prefix/lib/"
cp -r "$mupdf/include/mupdf" "$prefix/include/"
cat >"$prefix/lib/pkgconfig/mupdf.pc" <<PC
prefix=\${pcfiledir}/../..
Name: mupdf
Description: PDF library (static, Windows; PDF only)
Version: $(version_of "$mupdf")
Libs: -L\${prefix}/lib -lmupdf -lmupdf-third -lfreetype -ljbig2dec -ljpeg -lz -lgumbo_stub
Libs.private: -lmupdf-third -lfreetype -ljbig2dec -ljpeg -lz -lgumbo_stub
Cflags: -I\${prefix}/include
PC

rm -rf "$cache/src"
echo "$recipe" >"$stamp"
echo "Windows dependencies built in $SECONDS s" >&2
