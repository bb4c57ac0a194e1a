#!/usr/bin/env bash
# Installs what is missing, makes a release build and packs it as a .deb in build-release/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh editor package
BUILD_DIR=build-release bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release \
  -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCH=OFF
cd build-release && cpack -G DEB
