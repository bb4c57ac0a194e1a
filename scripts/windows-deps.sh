#!/usr/bin/env bash
# Cross-builds with mingw-w64, into $BUILD_DIR/deps/prefix (BUILD_DIR default
# build-windows), the libraries the Windows build links: libpng,
# libjpeg-turbo, lcms2, libwebp, libde265, dav1d and libheif, from the Debian
# source packages of the Linux build's own libraries, so both decode every
# image to the same pixels; and GoogleTest. Built once per build folder; the
# stamp names the versions. Callers configure with the same toolchain:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#     -DQUORVANE_WINDOWS_DEPS=$BUILD_DIR/deps/prefix
#   PKG_CONFIG_LIBDIR=$BUILD_DIR/deps/prefix/lib/pkgconfig
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-env.sh

# source_version, fetch_source and cmake_dependency.
source scripts/debian-source.sh

# dav1d builds with meson only; nasm assembles its x86 code as on Linux.
cross_meson() {  # name source-dir meson-args...
  local name=$1 src=$2
  shift 2
  local log=$deps/build/$name.log cross_file=$deps/build/mingw-w64.meson
  mkdir -p "$deps/build"
  cat >"$cross_file" <<EOF
[binaries]
c = '$triple-gcc-posix'
cpp = '$triple-g++-posix'
ar = '$triple-ar'
strip = '$triple-strip'
windres = '$triple-windres'
nasm = 'nasm'
pkgconfig = 'pkg-config'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  { meson setup "$deps/build/$name" "$src" --cross-file "$cross_file" --prefix "$deps/prefix" \
      --libdir lib --buildtype release --default-library static "$@" &&
    meson compile -C "$deps/build/$name" -j "$jobs" &&
    meson install -C "$deps/build/$name"; } >"$log" 2>&1 || { cat "$log" >&2; return 1; }
}

cross_build() {  # name source-dir cmake-args...
  local name=$1 src=$2
  shift 2
  cmake_dependency "$name" cmake -S "$src" "${cross[@]}" "$@"
}

# The autotools way, for lcms2, which has no CMake build.
cross_configure() {  # name source-dir configure-args...
  local name=$1 src=$2
  shift 2
  local log=$deps/build/$name.log
  mkdir -p "$deps/build/$name"
  (cd "$deps/build/$name" &&
    "$src/configure" --host=$triple --prefix="$deps/prefix" --disable-shared --enable-static \
      CC=$triple-gcc-posix "$@" && make -j "$jobs" && make install) >"$log" 2>&1 ||
    { cat "$log" >&2; return 1; }
}

# Built once per build folder; the stamp names the versions. The versions are
# the Linux libraries' where they are installed, so both builds decode alike.
# libheif decodes HEIC with libde265 and AVIF with dav1d, as on Linux.
png_version=$(source_version libpng-dev)
jpeg_version=$(source_version libjpeg62-turbo-dev)
lcms_version=$(source_version liblcms2-dev)
webp_version=$(source_version libwebp-dev)
de265_version=$(source_version libde265-dev)
dav1d_version=$(source_version libdav1d-dev)
heif_version=$(source_version libheif-dev)
stamp="libpng $png_version, libjpeg-turbo $jpeg_version, lcms2 $lcms_version, libwebp $webp_version,"
stamp+=" libde265 $de265_version, dav1d $dav1d_version, libheif $heif_version"
export PKG_CONFIG_LIBDIR=$deps/prefix/lib/pkgconfig PKG_CONFIG_PATH=
[ "$(cat "$deps/prefix/.built" 2>/dev/null || true)" = "$stamp" ] && exit 0

echo "windows-deps: cross-building $stamp and GoogleTest"
rm -rf "$deps/prefix" "$deps/build"
fetch_source libpng1.6 "$png_version"
fetch_source libjpeg-turbo "$jpeg_version"
fetch_source lcms2 "$lcms_version"
fetch_source libwebp "$webp_version"
fetch_source libde265 "$de265_version"
fetch_source dav1d "$dav1d_version"
fetch_source libheif "$heif_version"
cross_build png "$deps/src/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
  -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF -DSKIP_INSTALL_PROGRAMS=ON
cross_build jpeg "$deps/src/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DWITH_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
cross_configure lcms2 "$deps/src/lcms2" --without-jpeg --without-tiff --without-zlib
cross_build webp "$deps/src/libwebp" -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF \
  -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF \
  -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
  -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
cross_build de265 "$deps/src/libde265" -DBUILD_SHARED_LIBS=OFF -DENABLE_SDL=OFF \
  -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
cross_meson dav1d "$deps/src/dav1d" -Denable_tools=false -Denable_tests=false \
  -Denable_examples=false -Denable_asm=true
cross_build heif "$deps/src/libheif" -DBUILD_SHARED_LIBS=OFF -DWITH_EXAMPLES=OFF \
  -DWITH_LIBDE265=ON -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF \
  -DWITH_DAV1D=ON -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DWITH_GDK_PIXBUF=OFF \
  -DBUILD_TESTING=OFF -DENABLE_PLUGIN_LOADING=OFF
# Everything links statically, so whoever links libheif links its codecs too.
sed -i 's/^Requires.private:/Requires:/' "$deps/prefix/lib/pkgconfig/libheif.pc"
cross_build googletest /usr/src/googletest -Dgtest_disable_pthreads=OFF
echo "$stamp" >"$deps/prefix/.built"
