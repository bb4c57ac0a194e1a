#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Idempotent: apt is touched only when a package is missing, and then
# `apt-get update` runs once before the install. Works as root or via sudo.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config file dpkg-dev
  libpng-dev libjpeg-dev libstb-dev qt6-base-dev qt6-qpa-plugins libgl-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm-14
  xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core
  python3 python3-pil
  fuse-emulator-utils fuse-emulator-sdl opense-basic
  desktop-file-utils appstream
  lintian python3-debian man-db groff-base bsdextrautils gzip
  # the Windows cross-build and its tests (scripts/build-windows.sh)
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev
  nasm wine64 wine fonts-wine zip
)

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

echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
