#!/usr/bin/env bash
# Runs two builds of quorvane-convert over the same inputs with the same
# option sets and compares every output byte for byte, and every message and
# exit status: for a change that must leave the conversions as they were.
#   scripts/compare-convert.sh OLD-BINARY NEW-BINARY [WORK-DIR]
set -euo pipefail
old=$(realpath "$1") new=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
work=${3:-$(mktemp -d)}
rm -rf "$work" && mkdir -p "$work/in"

# The decoders' test images, and a few more made here: a photo-like JPEG, a
# gradient with alpha, a grey PNG and the Spectrum formats.
cp "$root"/tests/import/data/* "$work/in/"
work=$(cd "$work" && pwd)
rm -f "$work"/in/*.gz "$work"/in/grid-bomb.* "$work"/in/*-16384.jpg
/usr/bin/python3 - "$work/in" <<'PY'
import random, struct, sys
from PIL import Image, ImageDraw
out = sys.argv[1]
photo = Image.new("RGB", (320, 200), (30, 90, 160))
draw = ImageDraw.Draw(photo)
for i in range(12):
    draw.ellipse((i * 25, i * 12, i * 25 + 90, i * 12 + 70),
                 fill=((i * 53) % 256, (i * 97) % 256, (i * 31 + 80) % 256))
photo.save(f"{out}/photo.jpg", quality=90)
photo.rotate(90, expand=True).save(f"{out}/portrait.jpg", quality=85, progressive=True)
w, h = 97, 61
gradient = Image.new("RGBA", (w, h))
gradient.putdata([(x * 255 // w, y * 255 // h, (x * y) % 256, 128 + (x % 128))
                  for y in range(h) for x in range(w)])
gradient.save(f"{out}/gradient.png")
gradient.convert("L").save(f"{out}/grey.png")
cells = bytes(random.Random(1).randrange(72) for _ in range(768))
open(f"{out}/cells.53c", "wb").write(cells)
open(f"{out}/cells.atr", "wb").write(bytes(random.Random(2).randrange(128) for _ in range(768)))
screen = bytes([0x55] * 256 + [0xAA] * 256) * 12 + bytes((7 * n) % 128 for n in range(768))
open(f"{out}/screen.scr", "wb").write(screen)
PY
# One output name each: the extension goes into the stem too.
for file in "$work"/in/*; do
  name=${file##*/}
  mv "$file" "$work/in/${name%.*}-${name##*.}.${name##*.}"
done

option_sets=(
  ""
  "--dither fs --match zx"
  "--dither ordered --fit fill --gamma 1.4"
  "--dither atkinson --rows neutral --fit fit --pad 3"
  "--levels auto --match flat-ciede2000 --brightness -20 --contrast 30 --saturation 150"
  "--crop 40x30+10+5 --view zx --fit stretch"
  "--levels 20,230 --rows 0-35,52 --match ciede2000 --view zx"
)
formats=(53c atr scr png bmp tap tzx wav)
compared=0
failed=0
for i in "${!option_sets[@]}"; do
  read -r -a options <<<"${option_sets[$i]}"
  for format in "${formats[@]}"; do
    for which in old new; do
      binary=$old
      [ "$which" = new ] && binary=$new
      dir=$work/$which/$i/$format
      mkdir -p "$dir"
      status=0
      # Run inside the output folder, so the messages name the same paths.
      (cd "$dir" && "$binary" "${options[@]}" --to "$format" --out-dir . -j 4 ../../../in/*) \
        >"$dir.out" 2>"$dir.err" || status=$?
      echo "$status" >"$dir.status"
    done
    for file in "$work/old/$i/$format"/* "$work/old/$i/$format".{out,err,status}; do
      counterpart=$work/new/${file#"$work/old/"}
      compared=$((compared + 1))
      if ! cmp -s "$file" "$counterpart"; then
        echo "DIFFERS: ${file#"$work/old/"} (options: ${option_sets[$i]})" >&2
        failed=$((failed + 1))
      fi
    done
    if [ "$(ls "$work/old/$i/$format" | wc -l)" != "$(ls "$work/new/$i/$format" | wc -l)" ]; then
      echo "DIFFERS: the files written for $i/$format" >&2
      failed=$((failed + 1))
    fi
  done
done

# Usage errors and the other early exits: the same message and status.
usage_cases=(
  "--fit squash" "--view 3d" "--dither x" "--match cmyk" "--pad 1.5" "--pad x" "--pad 72"
  "--pad 0x10" "--brightness 101" "--gamma 0" "--saturation -1" "--contrast abc"
  "--jobs 0" "--jobs=2x" "-j 1e1" "-j" "--jobs" "--bogus=3" "-x.jpg" "-x" "--rows 0-99"
  "--rows x" "--levels 9,3" "--levels x" "--crop 1x" "--preview p.jpg" "--thumbnail 0"
  "--thumbnail 99999" "--to gif" "--to .png" "--to" "--out-dir d" "--dith fs" "--version"
  "--thumbnail 64 --to png" "--preview p.png --to png"
)
for args in "${usage_cases[@]}"; do
  read -r -a words <<<"$args"
  for which in old new; do
    binary=$old
    [ "$which" = new ] && binary=$new
    status=0
    (cd "$work/in" && "$binary" "${words[@]}" cells-53c.53c out.png) >"$work/$which.usage.out" \
      2>"$work/$which.usage.err" || status=$?
    echo "$status" >>"$work/$which.usage.out"
    rm -f "$work/in/out.png"
  done
  compared=$((compared + 1))
  if ! cmp -s "$work/old.usage.out" "$work/new.usage.out" ||
     ! cmp -s "$work/old.usage.err" "$work/new.usage.err"; then
    echo "DIFFERS: $args: $(cat "$work/old.usage.err") / $(cat "$work/new.usage.err")" >&2
    failed=$((failed + 1))
  fi
done

echo "$compared files and messages compared, $failed differ"
[ "$failed" -eq 0 ]
