#!/usr/bin/env bash
# Builds the web app with Debian's Emscripten into ./build-web (or
# $BUILD_DIR): the cross-built libraries (scripts/web-deps.sh) and GoogleTest,
# one Emscripten build in build-web/cmake with every web target, the static
# site in build-web/cmake/site with its service worker's file list, and
# build-web/quorvane-VERSION-web.zip. Extra arguments go to cmake.
# Tests: ctest --test-dir build-web/cmake (unit tests under Node, the pages
# in Chromium, Firefox ESR and WebKitGTK).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh web
build_dir=${BUILD_DIR:-build-web}
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
export BUILD_DIR=$build_dir
jobs=${JOBS:-6}

# The libraries, and the environment they were built in.
bash scripts/web-deps.sh
export NODE_PATH=/usr/share/nodejs EM_CACHE=$build_dir/emcache
prefix=$build_dir/deps/prefix
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=

# GoogleTest for the unit tests, from Debian's own sources.
gtest_stamp="googletest $(dpkg-query -W -f='${Version}' googletest)"
if [ "$(cat "$prefix/.gtest" 2>/dev/null || true)" != "$gtest_stamp" ]; then
  log=$build_dir/deps/googletest.log
  { emcmake cmake -S /usr/src/googletest -B "$build_dir/deps/build/googletest" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=ON &&
    cmake --build "$build_dir/deps/build/googletest" -j "$jobs" &&
    cmake --install "$build_dir/deps/build/googletest"; } >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  echo "$gtest_stamp" >"$prefix/.gtest"
fi

source scripts/package.sh
linux_convert_option "$root"
cmake_dir=$build_dir/cmake
emcmake cmake -S . -B "$cmake_dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_ROOT_PATH="$prefix" -DQUORVANE_BUILD_BENCH=OFF \
  -DQUORVANE_STB_INCLUDE_DIR=/usr/include/stb "${linux_convert[@]}" "$@" >/dev/null
cmake --build "$cmake_dir" -j "$jobs"

site=$(sed -n 's/^QUORVANE_WEB_SITE_DIR:PATH=//p' "$cmake_dir/CMakeCache.txt")
version=$(project_version "$cmake_dir")

# The app icons, drawn from the same art as the desktop's, and the maskable
# one on the page's background for launchers that cut icons to a shape.
for icon in 192 512 maskable-512; do
  png=$site/icons/quorvane-$icon.png
  if [ ! -e "$png" ] || [ "$png" -ot resources/icons/app/quorvane.svg ] ||
     [ "$png" -ot scripts/web-icon.py ]; then
    mkdir -p "$site/icons"
    case $icon in
      maskable-*) python3 scripts/web-icon.py resources/icons/app/quorvane.svg "${icon#maskable-}" "$png" "#efefef" ;;
      *) python3 scripts/web-icon.py resources/icons/app/quorvane.svg "$icon" "$png" ;;
    esac
  fi
done

# The service worker caches every file of the site, the converter's worker
# once a page is idle; its cache name changes with the files, so a new build
# replaces the old one.
python3 scripts/web-service-worker.py src/ui/web/sw.js "$site" convert-worker.js

name=quorvane-$version-web
zip_stage "$build_dir" "$name"
cp -r "$site/." "$build_dir/zip/$name"
cp LICENSE "$build_dir/zip/$name/LICENSE.txt"
pack_zip "$build_dir" "$name" build-web
