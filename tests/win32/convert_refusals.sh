#!/bin/sh
# Names that Windows takes for one file whatever their letter case: the
# converter refuses to write over an input or its own output through them.
#   convert_refusals.sh WORK RUNNER... CONVERTER.exe
set -eu
work=$1
shift
rm -rf "$work"
mkdir -p "$work/kept"
cd "$work"
head -c 768 /dev/zero >pic.53c
cp pic.53c one.53c
head -c 768 /dev/urandom >ONE.ATR
"$@" pic.53c photo.png
cp pic.53c ONE.ATR photo.png kept/
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
refused() {  # what the case is, then the command
  what=$1
  shift
  if "$@" 2>err.txt; then fail "$what: converted"; fi
  grep -q 'nothing written' err.txt || fail "$what: refused as $(cat err.txt)"
}
refused "a thumbnail over its input" "$@" --thumbnail 64 pic.53c PIC.53C
refused "batch outputs that are inputs" "$@" --to atr one.53c ONE.ATR pic.53c
[ "$(grep -c 'nothing written' err.txt)" -eq 2 ] || fail "batch refusals: $(cat err.txt)"
[ -f pic.atr ] || fail "pic.atr, in nobody's way, was not converted"
refused "a preview over the output" "$@" --preview OUT.PNG photo.png out.png
refused "a preview over the input" "$@" --preview PHOTO.PNG photo.png out.53c
for name in pic.53c ONE.ATR photo.png; do
  cmp -s "$name" "kept/$name" || fail "$name changed"
done
[ ! -e out.png ] && [ ! -e out.53c ] && [ ! -e one.atr ] || fail "an output was written: $(ls)"
echo "refused, inputs kept: $(ls | tr '\n' ' ')"
