#!/usr/bin/env bash
# Installs what is missing, then runs every check:
#   1. the build with warnings as errors, and all ctest tests;
#   2. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (without the long end-to-end and soak tests, which run in step 1);
#   3. the fuzz targets (file readers, image decoder) for a bounded time, shared;
#   4. the Windows cross-build, its unit tests under Wine, and its converter's
#      outputs compared byte for byte with step 1's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh

echo "== build and test"
BUILD_DIR=build bash scripts/build.sh -DQUORVANE_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build and test"
BUILD_DIR=build-sanitize bash scripts/build.sh -DQUORVANE_WERROR=ON -DQUORVANE_SANITIZE=ON \
  -DQUORVANE_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE 'soak|package|spectrum|e2e'

echo "== fuzz the file readers and the image decoder"
FUZZ_SECONDS=${FUZZ_SECONDS:-60} FUZZ_OUT=$root/build-fuzz sh fuzz/run.sh

echo "== Windows cross-build and tests under Wine"
BUILD_DIR=build-windows bash scripts/build-windows.sh -DQUORVANE_WERROR=ON \
  -DQUORVANE_LINUX_CONVERT="$root/build/src/convert/quorvane-convert"
ctest --test-dir build-windows --output-on-failure -j "$jobs"
