#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
#   install-deps.sh              every set: what CI and scripts/run-tests.sh need
#   install-deps.sh SET...       only these sets (editor, package, test, windows, web)
# Idempotent: apt is touched only when a package is missing, and then
# `apt-get update` runs once before the install. Works as root or via sudo.
# Waits (up to 10 minutes) for another apt or dpkg to let go of its lock
# instead of failing with "Could not get lock".
set -euo pipefail

# editor: configuring, building and running the editor (and the converter,
# configured with it).
editor_packages=(
  cmake g++ make pkg-config gzip
  libpng-dev libjpeg-dev libstb-dev qt6-base-dev qt6-qpa-plugins libgl-dev libxcb1-dev
  liblcms2-dev libwebp-dev libheif-dev
)

# package: packing the .deb (cpack's dependency scan).
package_packages=(file dpkg-dev)

# test: tests, benchmarks, fuzzing and the package checks.
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm-14 clang-format
  xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core
  python3 python3-pil sox
  python3-skimage desktop-base  # the photo set and its CIEDE2000
  python3-colorspacious python-matplotlib-data  # its CAM02-UCS, and one more photo
  fuse-emulator-utils fuse-emulator-sdl opense-basic
  desktop-file-utils appstream
  shared-mime-info xdg-utils libglib2.0-bin python3-gi gir1.2-gnomedesktop-3.0
  lintian python3-debian man-db groff-base bsdextrautils
  e2fsprogs mount  # an ext2 image, loop-mounted, for the full-disk save test
)

# windows: the cross-build, its GoogleTest and its tests under Wine
# (scripts/build-windows.sh).
windows_packages=(
  cmake pkg-config libstb-dev dpkg-dev googletest
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev
  nasm wine64 wine fonts-wine zip
  meson ninja-build  # dav1d, for libheif's AVIF
  nsis osslsigncode openssl unzip icoutils  # the installer, signing and its checks, resources
  libheif-examples  # heif-enc: the HEIC and AVIF inputs of the same-bytes test
)

# web: the browser build and its tests in Chromium, Firefox ESR (over
# WebDriver BiDi, a websocket) and WebKitGTK (MiniBrowser under Xvfb)
# (scripts/build-web.sh).
web_packages=(
  emscripten node-acorn chromium chromium-driver python3-selenium python3-pil
  firefox-esr python3-websocket webkit2gtk-driver xvfb
  cmake pkg-config libstb-dev dpkg-dev googletest zip
)

[ $# -gt 0 ] || set -- editor package test windows web
packages=()
for set in "$@"; do
  case "$set" in
    editor) packages+=("${editor_packages[@]}") ;;
    package) packages+=("${package_packages[@]}") ;;
    test) packages+=("${test_packages[@]}") ;;
    windows) packages+=("${windows_packages[@]}") ;;
    web) packages+=("${web_packages[@]}") ;;
    *)
      echo "usage: install-deps.sh [editor|package|test|windows|web]..." >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
  exit 1
fi

lock_wait=600
# dpkg and `apt-get install` wait for the dpkg lock themselves with this
# option; `apt-get update` takes the lists lock, which it does not wait for.
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$lock_wait)

# Runs apt-get, retrying for as long as another package manager holds a lock.
apt_waiting() {
  local deadline=$((SECONDS + lock_wait)) log
  log=$(mktemp)
  while true; do
    if "${apt[@]}" "$@" 2>"$log"; then
      cat "$log" >&2
      rm -f "$log"
      return 0
    fi
    if ! grep -q 'Could not get lock\|Unable to lock' "$log" || [ $SECONDS -ge $deadline ]; then
      cat "$log" >&2
      rm -f "$log"
      return 1
    fi
    echo "install-deps: waiting for another package manager to finish" >&2
    sleep 5
  done
}

echo "install-deps: installing ${missing[*]}"
apt_waiting update -qq
apt_waiting install -y -qq --no-install-recommends "${missing[@]}"
