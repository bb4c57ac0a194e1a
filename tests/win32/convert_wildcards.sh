#!/bin/sh
# cmd and PowerShell pass a wildcard to a program as typed: the converter
# must expand "*.53c" itself, as a batch on Linux gets it from the shell, and
# never take a file a pattern matched for the OUTPUT.
#   convert_wildcards.sh WORK RUNNER... CONVERTER.exe
set -eu
work=$1
shift
rm -rf "$work"
mkdir -p "$work/out"
cd "$work"
head -c 768 /dev/zero >one.53c
head -c 768 /dev/zero >two.53c
status=0
"$@" --to png --out-dir out '*.53c' || status=$?
if [ "$status" -ne 0 ] || [ ! -f out/one.png ] || [ ! -f out/two.png ]; then
  echo "FAIL: '*.53c' converted with status $status to: $(ls out)" >&2
  exit 1
fi
# A pattern that matches nothing stays a name, and fails as one.
if "$@" --to png --out-dir out 'none*.53c' 2>err.txt; then
  echo "FAIL: an unmatched pattern converted" >&2
  exit 1
fi
grep -q 'none\*\.53c' err.txt || { echo "FAIL: unmatched pattern reported as: $(cat err.txt)" >&2; exit 1; }
# Two names from one pattern, without --to, are two inputs, each made a .53c
# beside itself: the second is never an output written over.
mkdir pair
head -c 768 /dev/zero >pair/one.atr
head -c 768 /dev/zero | tr '\0' '\070' >pair/two.atr
cp pair/two.atr two.kept
for name in one two; do "$@" "pair/$name.atr" "$name.expected.53c"; done
(cd pair && "$@" '*.atr') || { echo "FAIL: '*.atr' alone failed" >&2; exit 1; }
cmp -s pair/two.atr two.kept || { echo "FAIL: '*.atr' wrote over two.atr" >&2; exit 1; }
for name in one two; do
  cmp -s "pair/$name.53c" "$name.expected.53c" || { echo "FAIL: '*.atr' made no $name.53c" >&2; exit 1; }
done
# Again: the names are taken now, so each goes to the next free one, and says so.
(cd pair && "$@" '*.atr' >../again.txt) || { echo "FAIL: '*.atr' again failed" >&2; exit 1; }
for name in one two; do
  cmp -s "pair/$name (2).53c" "$name.expected.53c" ||
    { echo "FAIL: '*.atr' again made no '$name (2).53c': $(ls pair)" >&2; exit 1; }
  cmp -s "pair/$name.53c" "$name.expected.53c" || { echo "FAIL: $name.53c written over" >&2; exit 1; }
  grep -q "^$name.atr -> $name (2).53c" again.txt ||
    { echo "FAIL: '*.atr' again said: $(cat again.txt)" >&2; exit 1; }
done
# A pattern with an OUTPUT: one match is INPUT OUTPUT; several are a usage
# error, and nothing is written.
mkdir shots
head -c 768 /dev/zero >shots/photo1.atr
head -c 768 /dev/zero | tr '\0' '\070' >shots/photo2.atr
cp shots/photo2.atr photo2.kept
status=0
(cd shots && "$@" 'photo?.atr' out.png 2>../err.txt) || status=$?
if [ "$status" -ne 2 ] || ! grep -q 'a pattern matching several files needs --to' err.txt; then
  echo "FAIL: 'photo?.atr' out.png: status $status, $(cat err.txt)" >&2
  exit 1
fi
if [ "$(ls shots | tr '\n' ' ')" != "photo1.atr photo2.atr " ] || ! cmp -s shots/photo2.atr photo2.kept; then
  echo "FAIL: 'photo?.atr' out.png wrote: $(ls shots)" >&2
  exit 1
fi
(cd shots && "$@" 'photo1*.atr' out.png) || { echo "FAIL: 'photo1*.atr' out.png failed" >&2; exit 1; }
[ -f shots/out.png ] && [ ! -e shots/out.53c ] && [ ! -e shots/photo1.53c ] ||
  { echo "FAIL: 'photo1*.atr' out.png wrote: $(ls shots)" >&2; exit 1; }
echo "wildcards expanded: $(ls out | tr '\n' ' ')"
