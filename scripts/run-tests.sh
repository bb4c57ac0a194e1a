#!/usr/bin/env bash
# Installs what is missing, then runs every check, stage by stage:
#   format    every C++ file as clang-format (.clang-format) lays it out;
#   build     the build with warnings as errors, and all ctest tests;
#   sanitize  the same suite built with AddressSanitizer and
#             UndefinedBehaviorSanitizer (without the long end-to-end and soak
#             tests, which run in the build stage);
#   fuzz      the fuzz targets (file readers, image decoder, its metadata
#             code, the memory estimate) for a bounded time, shared;
#   windows   the Windows cross-build, its unit tests under Wine, and its
#             converter's outputs compared byte for byte with the Linux
#             build's; its zip and installer, signed with a throwaway
#             certificate, installed and uninstalled;
#   web       the web build (Emscripten): the toolkit-free unit tests under
#             Node and the pages in the browsers, their files compared with
#             the Linux build's.
#   run-tests.sh             every stage, in that order (what CI runs)
#   run-tests.sh STAGE...    only these, e.g. run-tests.sh web
# Ends with one line that says what ran and that it passed; the fuzzers' own
# output goes to build-fuzz/fuzz.log and is shown only when they fail.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
all_stages=(format build sanitize fuzz windows web)

[ $# -gt 0 ] || set -- "${all_stages[@]}"
for stage in "$@"; do
  case " ${all_stages[*]} " in
    *" $stage "*) ;;
    *)
      echo "usage: run-tests.sh [${all_stages[*]// /|}]..." >&2
      exit 2
      ;;
  esac
done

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

# The Linux converter the Windows and web stages compare their bytes with:
# the build stage's, or built alone when that stage did not run.
linux_convert=$root/build/src/convert/quorvane-convert
need_linux_convert() {
  [ -x "$linux_convert" ] && return 0
  cmake -S . -B build "${required[@]}" >/dev/null
  cmake --build build -j "$jobs" --target quorvane-convert
}

# Every test tool the tests name must be there: none of them skips in CI.
required=(-DQUORVANE_WERROR=ON -DQUORVANE_REQUIRE_TEST_TOOLS=ON)

summary=()
stage_format() {
  echo "== format"
  local files
  # The tracked files, or where there is no git history every source file.
  mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' 2>/dev/null ||
    find src tests bench fuzz \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print)
  clang-format --dry-run --Werror "${files[@]}" \
    || { echo "run-tests: FAILED in the format check (clang-format -i on the files above)"; exit 1; }
  summary+=("${#files[@]} C++ files formatted")
}

stage_build() {
  echo "== build and test"
  BUILD_DIR=build bash scripts/build.sh "${required[@]}"
  run_ctest --test-dir build --output-on-failure -j "$jobs" \
    || { echo "run-tests: FAILED in the tests of the build (above)"; exit 1; }
  summary+=("$counted tests (warnings as errors)")
}

stage_sanitize() {
  echo "== sanitizer build and test"
  BUILD_DIR=build-sanitize bash scripts/build.sh "${required[@]}" -DQUORVANE_SANITIZE=ON \
    -DQUORVANE_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp \
    run_ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE 'soak|package|spectrum|e2e' \
    || { echo "run-tests: FAILED in the sanitizer tests (above)"; exit 1; }
  summary+=("$counted tests under ASan+UBSan")
}

stage_fuzz() {
  local fuzz_seconds=${FUZZ_SECONDS:-90}
  echo "== fuzz the file readers, the image decoder, its metadata code and memory estimate" \
    "($fuzz_seconds s)"
  mkdir -p "$root/build-fuzz"
  local fuzz_log=$root/build-fuzz/fuzz.log
  if ! FUZZ_SECONDS=$fuzz_seconds FUZZ_OUT=$root/build-fuzz sh fuzz/run.sh >"$fuzz_log" 2>&1; then
    tail -n 60 "$fuzz_log"
    echo "run-tests: FAILED in fuzzing (whole log: $fuzz_log)"
    exit 1
  fi
  summary+=("${fuzz_seconds} s of fuzzing with no crash")
}

stage_windows() {
  echo "== Windows cross-build and tests under Wine"
  need_linux_convert
  # Signed with a throwaway certificate, as a release would be with a real one.
  bash tests/win32/make_test_certificate.sh "$root/build-windows/test-signing"
  export QUORVANE_SIGN_PKCS12=$root/build-windows/test-signing/test.p12
  QUORVANE_SIGN_PASSWORD=$(cat "$root/build-windows/test-signing/password")
  export QUORVANE_SIGN_PASSWORD
  BUILD_DIR=build-windows bash scripts/build-windows.sh "${required[@]}" \
    -DQUORVANE_LINUX_CONVERT="$linux_convert"
  run_ctest --test-dir build-windows --output-on-failure -j "$jobs" \
    || { echo "run-tests: FAILED in the Windows tests under Wine (above)"; exit 1; }
  summary+=("$counted Windows tests under Wine")
}

stage_web() {
  echo "== web build and tests in the browsers"
  need_linux_convert
  BUILD_DIR=build-web bash scripts/build-web.sh "${required[@]}"
  run_ctest --test-dir build-web/cmake --output-on-failure -j "$jobs" \
    || { echo "run-tests: FAILED in the web tests (above)"; exit 1; }
  summary+=("$counted web tests (unit tests under Node, the pages in the browsers)")
}

for stage in "$@"; do
  "stage_$stage"
done

joined=$(printf '%s, ' "${summary[@]}")
echo "run-tests: all passed ($*): ${joined%, }"
