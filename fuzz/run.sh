#!/bin/sh
# Builds the picture readers' libFuzzer target with clang and runs it.
#
#   fuzz/run.sh [libFuzzer options...]
#
# FUZZ_SECONDS  run time (default 30)
# FUZZ_OUT      build and corpus folder (default build-fuzz at the top of the tree)
# FUZZ_CXX      compiler (default clang++, else clang++-14)
#
# Exits non-zero when the build fails or the fuzzer finds a crash; crash
# inputs are written to $FUZZ_OUT as crash-*.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_OUT:-$root/build-fuzz}
cxx=${FUZZ_CXX:-}
if [ -z "$cxx" ]; then
  if command -v clang++ >/dev/null 2>&1; then cxx=clang++; else cxx=clang++-14; fi
fi

mkdir -p "$out/corpus"
"$cxx" -std=c++20 -g -O2 -Wall -Wextra -Werror \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" \
  "$root/fuzz/fuzz_readers.cpp" \
  "$root/src/files/formats.cpp" \
  "$root/src/model/palette.cpp" \
  "$root/src/model/picture.cpp" \
  -o "$out/fuzz_readers"

# Two seeds: an all-black picture, and one that uses every palette index.
head -c 768 /dev/zero >"$out/corpus/seed-zero"
i=0
: >"$out/corpus/seed-all-indices"
while [ "$i" -lt 768 ]; do
  printf "\\$(printf '%03o' $((i % 72)))" >>"$out/corpus/seed-all-indices"
  i=$((i + 1))
done

exec "$out/fuzz_readers" -max_total_time="${FUZZ_SECONDS:-30}" -max_len=1536 \
  -artifact_prefix="$out/" "$@" "$out/corpus"
