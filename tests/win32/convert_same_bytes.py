"""quorvane-convert.exe under Wine against the Linux build's quorvane-convert:
for the same inputs and options every output file must have the same bytes.

Inputs (one with a name beyond ASCII): PNG (RGB, RGBA, paletted, 16-bit grey,
linear by its gAMA chunk), baseline and progressive JPEG (4:2:0 and 4:4:4,
grey), GIF, BMP and, where the converter reads them, WebP, HEIC and AVIF (8-bit
4:2:0, 10-bit, with alpha; made by libheif's heif-enc); each at a small odd
size and a larger photo-like one; and the Spectrum formats. Outputs: all eight.

Usage: convert_same_bytes.py --windows EXE --linux BINARY --wine "COMMAND..." --work DIR
"""
import argparse
import filecmp
import math
import os
import random
import shlex
import shutil
import struct
import subprocess
import sys
import zlib

from PIL import Image, PngImagePlugin

OUTPUTS = ["53c", "atr", "scr", "tap", "tzx", "wav", "bmp", "png"]
OPTION_SETS = [
    [],
    ["--dither", "fs", "--match", "zx", "--view", "zx"],
    ["--fit", "fill"],
    ["--fit", "stretch", "--dither", "fs"],
    ["--dither", "ordered"],
    ["--levels", "auto"],
    ["--match", "ciede2000", "--dither", "atkinson", "--levels", "16,235"],
]


def photo(width, height, seed):
    """Smooth gradients, hard edges and noise: near-ties for the colour matching."""
    rng = random.Random(seed)
    image = Image.new("RGB", (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            r = 128 + 127 * math.sin(x / 17.0 + y / 29.0)
            g = 255 * y / height
            b = 255 if (x // 23 + y // 19) % 2 else 40
            n = rng.randrange(-24, 25)
            pixels[x, y] = tuple(max(0, min(255, int(v + n))) for v in (r, g, b))
    return image


def with_gamma(image, path):
    """A PNG whose gAMA chunk says its samples are linear: it needs converting."""
    info = PngImagePlugin.PngInfo()
    info.add(b"gAMA", struct.pack(">I", 100000))
    image.save(path, pnginfo=info)


def save_rgb16(image, path):
    """A 16-bit RGB PNG (PIL writes RGB at 8 bits only), with low bits that a
    10-bit encode keeps."""
    width, height = image.size
    pixels = image.load()
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            for v in pixels[x, y]:
                raw += struct.pack(">H", v * 257 ^ (x * 37 + y * 11) % 193)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def heif_encode(png, path, *options):
    """HEIC (x265) or AVIF (aom), told by the name: the decoders are libde265 and dav1d."""
    subprocess.run(["heif-enc", "-q", "70", *options, "-o", path, png], check=True,
                   capture_output=True)


def make_heif(folder, image, name, avif):
    """A photo-like input through an encoder: 8-bit 4:2:0, with alpha, and
    10-bit HEIC or 4:4:4 AVIF (this aom asserts on 10-bit input)."""
    extension = ".avif" if avif else ".heic"
    plain = os.path.join(folder, name + "-src.png")
    image.save(plain)
    alpha = os.path.join(folder, name + "-srca.png")
    with_alpha = image.convert("RGBA")
    with_alpha.putalpha(image.convert("L").point(lambda v: 255 - v // 2))
    with_alpha.save(alpha)
    deep = os.path.join(folder, name + "-src16.png")
    save_rgb16(image, deep)
    saves = [("8bit", plain, ["--no-alpha"]), ("alpha", alpha, [])]
    saves.append(("444", plain, ["--no-alpha", "-p", "chroma=444"]) if avif else
                 ("10bit", deep, ["-b", "10", "--no-alpha"]))
    names = []
    for tag, source, options in saves:
        heif_encode(source, os.path.join(folder, "%s-%s%s" % (name, tag, extension)), *options)
        names.append("%s-%s%s" % (name, tag, extension))
    for source in (plain, deep, alpha):
        os.remove(source)
    return names


def make_inputs(folder, webp, heif):
    names = []
    for size, seed in (((97, 61), 1), ((640, 400), 2)):
        image = photo(*size, seed)
        tag = "%dx%d" % size
        saves = [
            # A name beyond ASCII: the command line must reach the program as UTF-8.
            ("rgb-K\u00fcste-\u753b.png", lambda p: image.save(p)),
            ("rgba.png", lambda p: image.convert("RGBA").save(p)),
            ("pal.png", lambda p: image.quantize(64).save(p)),
            ("grey16.png", lambda p: image.convert("I").point(lambda v: v * 200).save(p)),
            ("base.jpg", lambda p: image.save(p, quality=85)),
            ("prog.jpg", lambda p: image.save(p, quality=85, progressive=True)),
            ("444.jpeg", lambda p: image.save(p, quality=95, subsampling=0)),
            ("grey.jpg", lambda p: image.convert("L").save(p, quality=80)),
            ("in.gif", lambda p: image.quantize(200).save(p)),
            ("in.bmp", lambda p: image.save(p)),
            ("gamma.png", lambda p: with_gamma(image, p)),
        ]
        if webp:
            saves += [("lossy.webp", lambda p: image.save(p, quality=80)),
                      ("lossless.webp", lambda p: image.save(p, lossless=True))]
        for suffix, save in saves:
            # Base names differ, as --to names each output after its input's.
            name = "%s-%s" % (tag, suffix.replace(".", "-")) + os.path.splitext(suffix)[1]
            save(os.path.join(folder, name))
            names.append(name)
        for avif in heif:
            names += make_heif(folder, image, "%s-%s" % (tag, "av1" if avif else "hevc"), avif)
    return names


def windows_path(path):
    """The name a Windows user types: Wine's drive Z: is /, backslashes between."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(command):
    result = subprocess.run(command, capture_output=True, timeout=300)
    if result.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (result.returncode, " ".join(command),
                                          result.stderr.decode(errors="replace")))


def main():
    parser = argparse.ArgumentParser()
    for option in ("--windows", "--linux", "--wine", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    inputs = os.path.join(args.work, "in")
    os.makedirs(inputs)
    # WebP, HEIC and AVIF where the Linux converter reads them (they are
    # optional inputs); the Windows one must then read them too.
    usage = subprocess.run([args.linux, "--help"], capture_output=True, text=True).stdout
    heif = [avif for avif, extension in ((False, ".heic"), (True, ".avif")) if extension in usage]
    if heif and not shutil.which("heif-enc"):
        sys.exit("heif-enc (libheif-examples) is needed to make the HEIC and AVIF inputs")
    images = make_inputs(inputs, ".webp" in usage, heif)
    # The Spectrum formats as inputs too, made by the Linux build.
    spectrum = []
    for extension in ("53c", "atr", "scr", "tap"):
        name = "picture-%s.%s" % (extension, extension)
        run([args.linux, os.path.join(inputs, images[0]), os.path.join(inputs, name)])
        spectrum.append(name)

    compared = 0
    differ = []
    for number, options in enumerate(OPTION_SETS):
        sides = (("linux", [args.linux], lambda p: p),
                 ("windows", shlex.split(args.wine) + [args.windows], windows_path))
        for side, program, spelled in sides:
            for extension in OUTPUTS:
                out = os.path.join(args.work, "%s-%d" % (side, number), extension)
                os.makedirs(out)
                names = images + (spectrum if number == 0 else [])
                run(program + options + ["--to", extension, "--out-dir", spelled(out)] +
                    [spelled(os.path.join(inputs, name)) for name in names])
        for extension in OUTPUTS:
            linux = os.path.join(args.work, "linux-%d" % number, extension)
            windows = os.path.join(args.work, "windows-%d" % number, extension)
            linux_names = sorted(os.listdir(linux))
            if linux_names != sorted(os.listdir(windows)):
                differ.append("%s %s: names %s" % (options, extension, os.listdir(windows)))
                continue
            for name in linux_names:
                compared += 1
                if not filecmp.cmp(os.path.join(linux, name), os.path.join(windows, name),
                                   shallow=False):
                    differ.append("%s %s" % (" ".join(options) or "(defaults)", name))
    print("%d outputs compared, %d differ" % (compared, len(differ)))
    for line in differ:
        print("differs: " + line)
    sys.exit(1 if differ or compared == 0 else 0)


if __name__ == "__main__":
    main()
