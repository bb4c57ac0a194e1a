#!/usr/bin/env bash
# Cross-builds the Windows programs into ./build-windows (or $BUILD_DIR) with
# Debian's mingw-w64, and packs build-windows/quorvane-VERSION-windows-x64.zip.
# libpng, libjpeg-turbo, lcms2, libwebp, libde265, dav1d and libheif are
# built from the same Debian sources as the Linux build's, so both decode
# every image to the same pixels. Also writes the installer,
# build-windows/quorvane-VERSION-windows-x64-setup.exe (NSIS). With
# QUORVANE_SIGN_PKCS12 (a .p12/.pfx file) and QUORVANE_SIGN_PASSWORD set, the
# programs, the uninstaller and the installer are signed (osslsigncode);
# QUORVANE_SIGN_TIMESTAMP names a timestamp server, if wanted. Extra arguments
# go to cmake. Tests: ctest --test-dir build-windows (they run under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-env.sh

bash scripts/install-deps.sh windows

# The libraries, and pkg-config pointed at them only, never at the Linux ones.
BUILD_DIR=$build_dir JOBS=$jobs bash scripts/windows-deps.sh
export PKG_CONFIG_LIBDIR=$deps/prefix/lib/pkgconfig PKG_CONFIG_PATH=

source scripts/package.sh
linux_convert_option "$root"
cmake -S . -B "$build_dir" "${cross[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_STB_INCLUDE_DIR=/usr/include/stb -DQUORVANE_BUILD_BENCH=OFF "${linux_convert[@]}" "$@" \
  >/dev/null
cmake --build "$build_dir" -j "$jobs"

# Signing, when a certificate is given. The password reaches osslsigncode in
# a file only the user can read, never on a command line.
signer=
if [ -n "${QUORVANE_SIGN_PKCS12:-}" ]; then
  if [ -z "${QUORVANE_SIGN_PASSWORD+set}" ]; then
    echo "build-windows: QUORVANE_SIGN_PKCS12 is set, QUORVANE_SIGN_PASSWORD is not" >&2
    exit 2
  fi
  sign_dir=$(mktemp -d)
  trap 'rm -rf "$sign_dir"' EXIT
  (umask 077 && printf '%s' "$QUORVANE_SIGN_PASSWORD" >"$sign_dir/password")
  timestamp=()
  [ -n "${QUORVANE_SIGN_TIMESTAMP:-}" ] && timestamp=(-ts "$QUORVANE_SIGN_TIMESTAMP")
  # A script of its own, as makensis runs it on the uninstaller too.
  signer=$sign_dir/sign.sh
  cat >"$signer" <<EOF
#!/bin/bash
# Signs one executable in place: sign.sh FILE
set -eu
osslsigncode sign -pkcs12 $(printf %q "$(realpath "$QUORVANE_SIGN_PKCS12")") \\
  -readpass $(printf %q "$sign_dir/password") -h sha256 -n Quorvane ${timestamp[*]@Q} \\
  -in "\$1" -out "\$1.signed" >/dev/null
mv "\$1.signed" "\$1"
EOF
fi
sign() {  # file...
  local file
  for file in "$@"; do
    [ -z "$signer" ] || bash "$signer" "$file"
  done
}

# The zip: the programs, the user's README as Windows text, and the licence.
version=$(project_version "$build_dir")
name=quorvane-$version-windows-x64
stage=$build_dir/zip/$name
rm -f "$build_dir/$name-setup.exe"
zip_stage "$build_dir" "$name"
for program in quorvane quorvane-convert; do
  exe=$(find "$build_dir/src" -name "$program.exe" -type f | head -1)
  [ -n "$exe" ] && cp "$exe" "$stage/" && "$triple-strip" "$stage/$program.exe" &&
    sign "$stage/$program.exe"
done
sed 's/\r*$/\r/' resources/windows/README-windows.txt >"$stage/README.txt"
sed 's/\r*$/\r/' LICENSE >"$stage/LICENSE.txt"
pack_zip "$build_dir" "$name" build-windows

# The installer, from the same files (resources/windows/quorvane.nsi).
if [ -f "$stage/quorvane.exe" ] && [ -f "$stage/quorvane-convert.exe" ]; then
  nsis=(-DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$build_dir/$name-setup.exe")
  [ -z "$signer" ] || nsis+=(-DSIGN="bash \"$signer\" \"%1\"")
  makensis -V2 -NOCONFIG "${nsis[@]}" resources/windows/quorvane.nsi >"$build_dir/nsis.log" 2>&1 ||
    { cat "$build_dir/nsis.log" >&2; exit 1; }
  sign "$build_dir/$name-setup.exe"
  echo "build-windows: $build_dir/$name-setup.exe" \
    "($(stat -c %s "$build_dir/$name-setup.exe") bytes${signer:+, signed})"
fi
