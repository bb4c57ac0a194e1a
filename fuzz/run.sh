#!/bin/sh
# Builds the libFuzzer targets with clang and runs each in turn:
#   fuzz_readers  the two picture readers (.53c, .atr)
#   fuzz_images   the image decoder and import, the .tap and .scr readers
#   fuzz_metadata EXIF, ICC profiles, gAMA/cHRM and where each container puts EXIF
#   fuzz_budget   the header peek and memory estimate against what each decoder holds
#
#   fuzz/run.sh [libFuzzer options...]
#
# FUZZ_SECONDS  total run time, shared between the targets (default 30)
# FUZZ_TARGETS  which to run (default "fuzz_readers fuzz_images fuzz_metadata fuzz_budget")
# FUZZ_OUT      build and corpus folder (default build-fuzz at the top of the tree)
# FUZZ_CXX      compiler (default clang++, else clang++-14)
#
# Exits non-zero when a build fails or a fuzzer finds a crash; crash inputs
# are written to $FUZZ_OUT as crash-*. libpng and libjpeg are the system's
# (fuzzed upstream) and link uninstrumented; stb_image is compiled in.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_OUT:-$root/build-fuzz}
targets=${FUZZ_TARGETS:-fuzz_readers fuzz_images fuzz_metadata fuzz_budget}
cxx=${FUZZ_CXX:-}
if [ -z "$cxx" ]; then
  if command -v clang++ >/dev/null 2>&1; then cxx=clang++; else cxx=clang++-14; fi
fi
flags="-std=c++20 -g -O2 -Wall -Wextra -Werror -fsanitize=fuzzer,address,undefined
  -fno-sanitize-recover=undefined -I$root/src"
model="$root/src/model/palette.cpp $root/src/model/picture.cpp"
# Every import source but the stand-in for a build without libheif: a split
# or a new file there needs no change here.
import=$(ls "$root"/src/import/*.cpp | grep -v '/decode_heif_none\.cpp$')

mkdir -p "$out/corpus" "$out/corpus-images" "$out/corpus-metadata" "$out/corpus-budget"
# shellcheck disable=SC2086
"$cxx" $flags "$root/fuzz/fuzz_readers.cpp" "$root/src/files/formats.cpp" $model \
  -o "$out/fuzz_readers"
# shellcheck disable=SC2086
"$cxx" $flags -isystem /usr/include/stb "$root/fuzz/fuzz_images.cpp" $import \
  "$root/src/files/screen_readers.cpp" "$root/src/files/tap_blocks.cpp" \
  "$root/src/files/formats.cpp" $model -lpng -ljpeg -llcms2 -lwebpdemux -lwebp -lheif \
  -o "$out/fuzz_images"
# shellcheck disable=SC2086
"$cxx" $flags -isystem /usr/include/stb "$root/fuzz/fuzz_metadata.cpp" $import \
  "$root/src/files/screen_readers.cpp" "$root/src/files/tap_blocks.cpp" \
  "$root/src/files/formats.cpp" $model -lpng -ljpeg -llcms2 -lwebpmux -lwebpdemux -lwebp -lheif -lz -o "$out/fuzz_metadata"
# shellcheck disable=SC2086
"$cxx" $flags -isystem /usr/include/stb "$root/fuzz/fuzz_budget.cpp" $import $model \
  -lpng -ljpeg -llcms2 -lwebpdemux -lwebp -lheif -o "$out/fuzz_budget"

# Reader seeds: an all-black picture, and one that uses every palette index.
head -c 768 /dev/zero >"$out/corpus/seed-zero"
i=0
: >"$out/corpus/seed-all-indices"
while [ "$i" -lt 768 ]; do
  printf "\\$(printf '%03o' $((i % 72)))" >>"$out/corpus/seed-all-indices"
  i=$((i + 1))
done
# Image seeds: one small picture in every format, behind the options byte,
# and a tape that loads attributes.
if [ -x /usr/bin/python3 ]; then
  /usr/bin/python3 - "$out/corpus-images" "$root/tests/import/data" <<'PY'
import io, struct, sys
from PIL import Image
out = sys.argv[1]
image = Image.new("RGBA", (20, 15))
for y in range(15):
    for x in range(20):
        image.putpixel((x, y), (12 * x, 17 * y, 200 - 9 * x, 255 - 8 * y))
for name, mode, params in (("PNG", "RGBA", {}), ("JPEG", "RGB", {"quality": 80}),
                           ("JPEG", "RGB", {"progressive": True}), ("GIF", "P", {}),
                           ("BMP", "RGB", {}), ("TGA", "RGBA", {}), ("PPM", "RGB", {}),
                           ("WEBP", "RGBA", {"lossless": True}),
                           ("JPEG", "RGB", {"exif": b"Exif\0\0II*\0\x08\0\0\0\x01\0"
                                            b"\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0"})):
    buffer = io.BytesIO()
    image.convert(mode).save(buffer, name, **params)
    with open(f"{out}/seed-{name.lower()}{len(params)}", "wb") as f:
        f.write(bytes([len(params) * 5]) + buffer.getvalue())
# The HEIF and AVIF test images, as they are.
import glob, os
for path in glob.glob(os.path.join(sys.argv[2], "blocks.*")):
    with open(path, "rb") as f:
        data = f.read()
    with open(f"{out}/seed-{os.path.basename(path)}", "wb") as f:
        f.write(b"\x11" + data)
def block(flag, payload):
    body = bytes([flag]) + payload
    check = 0
    for b in body:
        check ^= b
    body += bytes([check])
    return struct.pack("<H", len(body)) + body
tape = block(0, bytes([3]) + b"screen    " + struct.pack("<HHH", 768, 22528, 32768)) + \
    block(255, bytes(range(256)) * 3)
with open(f"{out}/seed-tape", "wb") as f:
    f.write(b"\0" + tape)
# An 8-bit BMP of one palette entry whose indices reach 240.
pixels = bytes(range(0, 256, 16)) * 4
header = b"BM" + struct.pack("<IHHI", 58 + len(pixels), 0, 0, 58) + \
    struct.pack("<IiiHHIIiiII", 40, 16, 4, 1, 8, 0, 0, 0, 0, 1, 0)
with open(f"{out}/seed-short-palette-bmp", "wb") as f:
    f.write(b"\0" + header + b"\x20\x40\xff\0" + pixels)
PY
fi

# Estimate seeds: the image seeds without their options byte, the test
# images (HEIF grids among them), and a 16-bit PNM.
if [ -x /usr/bin/python3 ]; then
  /usr/bin/python3 - "$out/corpus-images" "$root/tests/import/data" "$out/corpus-budget" <<'PY'
import glob, os, sys
images, data, out = sys.argv[1:]
for path in glob.glob(os.path.join(images, "seed-*")) + glob.glob(os.path.join(data, "*")):
    with open(path, "rb") as f:
        body = f.read()
    if path.startswith(images):
        body = body[1:]
    if 0 < len(body) <= 65536:
        with open(os.path.join(out, "seed-" + os.path.basename(path)), "wb") as f:
            f.write(body)
with open(os.path.join(out, "seed-deep.ppm"), "wb") as f:
    f.write(b"P6\n24 16\n65535\n" + bytes(range(256)) * 9)
PY
fi

# Metadata seeds: EXIF blocks of every orientation in both byte orders, and
# a short one; Adobe RGB and a gamma 1.8 matrix/TRC profile, in version 2
# form; each behind option bytes for every container and colour layout.
if [ -x /usr/bin/python3 ]; then
  /usr/bin/python3 - "$out/corpus-metadata" <<'PY'
import struct, sys
out = sys.argv[1]
def exif(o, little):
    e = "<" if little else ">"
    return (b"II" if little else b"MM") + struct.pack(e + "HIH", 42, 8, 1) + \
        struct.pack(e + "HHIHH", 0x0112, 3, 1, o, 0) + b"\0\0\0\0"
def s15(v):
    return struct.pack(">i", round(v * 65536))
def icc(colorants, gamma):
    tags = [(b"wtpt", b"XYZ \0\0\0\0" + b"".join(s15(v) for v in (0.9642, 1.0, 0.8249)))]
    for name, xyz in zip((b"rXYZ", b"gXYZ", b"bXYZ"), colorants):
        tags.append((name, b"XYZ \0\0\0\0" + b"".join(s15(v) for v in xyz)))
    curve = b"curv\0\0\0\0" + struct.pack(">IH", 1, round(gamma * 256)) + b"\0\0"
    tags += [(b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve)]
    offset = 128 + 4 + 12 * len(tags)
    table, data = b"", b""
    for name, body in tags:
        table += name + struct.pack(">II", offset + len(data), len(body))
        data += body + b"\0" * (-len(body) % 4)
    size = offset + len(data)
    header = struct.pack(">I4sI4s4s4s", size, b"lcms", 0x02100000, b"mntr", b"RGB ", b"XYZ ")
    header += b"\0" * 12 + b"acsp" + b"\0" * 24 + b"".join(s15(v) for v in (0.9642, 1.0, 0.8249))
    header += b"\0" * (128 - len(header))
    return header + struct.pack(">I", len(tags)) + table + data
adobe = [(0.6097, 0.3111, 0.0195), (0.2053, 0.6257, 0.0609), (0.1492, 0.0632, 0.7446)]
srgb = [(0.4361, 0.2225, 0.0139), (0.3851, 0.7169, 0.0971), (0.1431, 0.0606, 0.7141)]
seeds = [exif(o, o % 2 == 0) for o in range(1, 9)] + [b"II*\0\x08\0\0\0\xff\xff"]
seeds += [icc(adobe, 2.2), icc(srgb, 1.8)]
for n, seed in enumerate(seeds):
    for option in (0, 1, 2, 3, 4, 70):
        with open(f"{out}/seed-{n}-{option}", "wb") as f:
            f.write(bytes([option]) + seed)
PY
fi

count=0
for target in $targets; do count=$((count + 1)); done
seconds=$(( ${FUZZ_SECONDS:-30} / count ))
[ "$seconds" -ge 1 ] || seconds=1
for target in $targets; do
  case $target in
    fuzz_readers) corpus=$out/corpus; max_len=1536 ;;
    fuzz_images) corpus=$out/corpus-images; max_len=65536 ;;
    fuzz_metadata) corpus=$out/corpus-metadata; max_len=16384 ;;
    fuzz_budget) corpus=$out/corpus-budget; max_len=65536 ;;
    *) echo "fuzz/run.sh: unknown target $target" >&2; exit 2 ;;
  esac
  echo "== $target, $seconds s"
  LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS} \
  "$out/$target" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 \
    -artifact_prefix="$out/" "$@" "$corpus"
done
