#!/usr/bin/env bash
# Installs what is missing, then runs every check:
#   1. the build with warnings as errors, and all ctest tests;
#   2. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (without the long end-to-end and soak tests, which run in step 1);
#   3. the fuzz targets (file readers, image decoder, its metadata code) for a bounded time, shared;
#   4. the Windows cross-build, its unit tests under Wine, and its converter's
#      outputs compared byte for byte with step 1's; its zip and installer,
#      signed with a throwaway certificate, installed and uninstalled.
#   5. the web build (Emscripten): the toolkit-free unit tests under Node and
#      the pages in headless Chromium, their files compared with step 1's.
# Ends with one line that says what ran and that it passed; the fuzzers' own
# output goes to build-fuzz/fuzz.log and is shown only when they fail.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh

# Runs ctest and prints its output; leaves the count of tests in $counted.
counted=0
run_ctest() {
  local log
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  counted=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n1)
  rm -f "$log"
  return "$status"
}

echo "== build and test"
BUILD_DIR=build bash scripts/build.sh -DQUORVANE_WERROR=ON
run_ctest --test-dir build --output-on-failure -j "$jobs" \
  || { echo "run-tests: FAILED in the tests of the build (above)"; exit 1; }
tests=$counted

echo "== sanitizer build and test"
BUILD_DIR=build-sanitize bash scripts/build.sh -DQUORVANE_WERROR=ON -DQUORVANE_SANITIZE=ON \
  -DQUORVANE_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp \
  run_ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE 'soak|package|spectrum|e2e' \
  || { echo "run-tests: FAILED in the sanitizer tests (above)"; exit 1; }
sanitized=$counted

fuzz_seconds=${FUZZ_SECONDS:-90}
echo "== fuzz the file readers, the image decoder and its metadata code ($fuzz_seconds s)"
mkdir -p "$root/build-fuzz"
fuzz_log=$root/build-fuzz/fuzz.log
if ! FUZZ_SECONDS=$fuzz_seconds FUZZ_OUT=$root/build-fuzz sh fuzz/run.sh >"$fuzz_log" 2>&1; then
  tail -n 60 "$fuzz_log"
  echo "run-tests: FAILED in fuzzing (whole log: $fuzz_log)"
  exit 1
fi

echo "== Windows cross-build and tests under Wine"
# Signed with a throwaway certificate, as a release would be with a real one.
bash tests/win32/make_test_certificate.sh "$root/build-windows/test-signing"
export QUORVANE_SIGN_PKCS12=$root/build-windows/test-signing/test.p12
QUORVANE_SIGN_PASSWORD=$(cat "$root/build-windows/test-signing/password")
export QUORVANE_SIGN_PASSWORD
BUILD_DIR=build-windows bash scripts/build-windows.sh -DQUORVANE_WERROR=ON \
  -DQUORVANE_LINUX_CONVERT="$root/build/src/convert/quorvane-convert"
run_ctest --test-dir build-windows --output-on-failure -j "$jobs" \
  || { echo "run-tests: FAILED in the Windows tests under Wine (above)"; exit 1; }
windows=$counted

echo "== web build and tests in headless Chromium"
BUILD_DIR=build-web bash scripts/build-web.sh -DQUORVANE_WERROR=ON
run_ctest --test-dir build-web/cmake --output-on-failure -j "$jobs" \
  || { echo "run-tests: FAILED in the web tests (above)"; exit 1; }
web=$counted

echo "run-tests: all passed: $tests tests (warnings as errors), $sanitized tests under" \
  "ASan+UBSan, ${fuzz_seconds} s of fuzzing the file readers, image decoder and metadata code with no crash," \
  "$windows Windows tests under Wine, and $web web tests (unit tests under Node, pages in" \
  "headless Chromium)"
