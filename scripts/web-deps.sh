#!/usr/bin/env bash
# Cross-builds with Emscripten, into $BUILD_DIR/deps/prefix (BUILD_DIR
# default build-web), the libraries the web build links: zlib, libpng,
# libjpeg-turbo, libwebp and lcms2, from the Debian source packages of the
# Linux build's own libraries, so both decode every image to the same pixels.
# Built once per build folder; the stamp names the versions.
#
# Leaves Emscripten's cache in $BUILD_DIR/emcache, a copy of Debian's frozen
# one: the ports and the installs then never touch the system's. Callers use
# the same environment:
#   export NODE_PATH=/usr/share/nodejs EM_CACHE=$BUILD_DIR/emcache
#   PKG_CONFIG_LIBDIR=$BUILD_DIR/deps/prefix/lib/pkgconfig
#   emcmake cmake -DCMAKE_FIND_ROOT_PATH=$BUILD_DIR/deps/prefix ...
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-web}
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
deps=$build_dir/deps
prefix=$deps/prefix
jobs=${JOBS:-6}

# em++ finds acorn only here.
export NODE_PATH=/usr/share/nodejs
export EM_CACHE=${EM_CACHE:-$build_dir/emcache}
if [ ! -e "$EM_CACHE/sysroot_install.stamp" ]; then
  rm -rf "$EM_CACHE"
  # Hard links where the file system allows: the libraries are only read.
  cp -al /usr/share/emscripten/cache "$EM_CACHE" 2>/dev/null ||
    cp -a /usr/share/emscripten/cache "$EM_CACHE"
fi

# source_version, fetch_source and cmake_dependency.
source scripts/debian-source.sh

# Only the prefix is searched, never the Linux headers and libraries.
web_cmake=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
           -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF)

web_build() {  # name source-dir cmake-args...
  local name=$1 src=$2
  shift 2
  cmake_dependency "$name" emcmake cmake -S "$src" "${web_cmake[@]}" "$@"
}

# The autotools way, for zlib and lcms2, built in their own source folders.
web_configure() {  # name source-dir configure-args...
  local name=$1 src=$2
  shift 2
  local log=$deps/build/$name.log
  mkdir -p "$deps/build"
  (cd "$src" && emconfigure ./configure --prefix="$prefix" "$@" &&
    emmake make -j "$jobs" && emmake make install) >"$log" 2>&1 ||
    { cat "$log" >&2; return 1; }
}

zlib_version=$(source_version zlib1g-dev)
png_version=$(source_version libpng-dev)
jpeg_version=$(source_version libjpeg62-turbo-dev)
webp_version=$(source_version libwebp-dev)
lcms_version=$(source_version liblcms2-dev)
stamp="zlib $zlib_version, libpng $png_version, libjpeg-turbo $jpeg_version, libwebp $webp_version, lcms2 $lcms_version"
[ "$(cat "$prefix/.built" 2>/dev/null || true)" = "$stamp" ] && exit 0

echo "web-deps: cross-building $stamp"
rm -rf "$prefix" "$deps/build"
fetch_source zlib "$zlib_version"
fetch_source libpng1.6 "$png_version"
fetch_source libjpeg-turbo "$jpeg_version"
fetch_source libwebp "$webp_version"
fetch_source lcms2 "$lcms_version"
web_configure zlib "$deps/src/zlib" --static
# No SIMD anywhere: Emscripten calls itself x86, and the wasm has none of it.
web_build png "$deps/src/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
  -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF -DSKIP_INSTALL_PROGRAMS=ON \
  -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
  -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
# check_type_size runs a test program under Node, which cannot load its wasm:
# the sizes are wasm32's.
web_build jpeg "$deps/src/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DWITH_SIMD=OFF \
  -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4
web_build webp "$deps/src/libwebp" -DWEBP_ENABLE_SIMD=OFF -DWEBP_USE_THREAD=OFF \
  -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
  -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
  -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
web_configure lcms2 "$deps/src/lcms2" --host=wasm32 --disable-shared --enable-static \
  --without-jpeg --without-tiff --without-zlib --without-threads
echo "$stamp" >"$prefix/.built"
