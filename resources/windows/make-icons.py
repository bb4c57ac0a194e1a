#!/usr/bin/env python3
"""Builds the Windows .ico files from the committed PNG icons.

The application icon gets 32x32 and 16x16 images in 256 colours, each tool
icon one 16x16 image in 24-bit colour; all carry a 1-bit transparency mask.
Only the standard library is used, so the icons rebuild on any machine.

    make-icons.py [--check] [OUTDIR]

--check compares against the files already in OUTDIR instead of writing.
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, "..", "icons")

# (output, bits per pixel, source PNGs, largest first)
TARGETS = [
    ("quorvane.ico", 8, ["app/quorvane-32.png", "app/quorvane-16.png"]),
    ("fill.ico", 24, ["tools/fill.png"]),
    ("pick.ico", 24, ["tools/pick.png"]),
    ("pen.ico", 24, ["tools/pen.png"]),
    ("line.ico", 24, ["tools/line.png"]),
    ("circle.ico", 24, ["tools/circle.png"]),
]


def read_png(path):
    """Returns (width, height, rows of (r, g, b, a)) for 8-bit, non-interlaced PNGs."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, palette, trns = 8, b"", [], b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
    if depth != 8 or interlace != 0 or ctype not in (0, 2, 3, 4, 6):
        raise ValueError(f"{path}: unsupported PNG layout")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    raw = zlib.decompress(idat)
    stride = width * channels
    prev = bytearray(stride)
    rows = []
    for y in range(height):
        base = y * (stride + 1)
        ftype, line = raw[base], bytearray(raw[base + 1:base + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        prev = line
        row = []
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if ctype == 0:
                row.append((px[0], px[0], px[0], 255))
            elif ctype == 2:
                row.append((px[0], px[1], px[2], 255))
            elif ctype == 3:
                r, g, b = palette[px[0]]
                row.append((r, g, b, trns[px[0]] if px[0] < len(trns) else 255))
            elif ctype == 4:
                row.append((px[0], px[0], px[0], px[1]))
            else:
                row.append(tuple(px))
        rows.append(row)
    return width, height, rows


def padded(n):
    return (n + 3) & ~3


def and_mask(width, rows):
    """Bottom-up 1-bit mask, 1 where the pixel is transparent."""
    out = bytearray()
    for row in reversed(rows):
        line = bytearray(padded((width + 7) // 8))
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return out


def quantise(rows):
    """Palette of at most 256 colours; index 0 is black for masked pixels."""
    opaque = [(r, g, b) for row in rows for (r, g, b, a) in row if a >= 128]
    for drop in range(0, 8):
        keep = 0xFF & ~((1 << drop) - 1)
        colours = sorted({(r & keep, g & keep, b & keep) for r, g, b in opaque} - {(0, 0, 0)})
        if len(colours) <= 255:
            break
    palette = [(0, 0, 0)] + colours
    index = {c: i for i, c in enumerate(palette)}
    return palette, keep, index


def dib(width, height, rows, bpp):
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bpp, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    if bpp == 8:
        palette, keep, index = quantise(rows)
        palette += [(0, 0, 0)] * (256 - len(palette))
        for r, g, b in palette:
            body += bytes((b, g, r, 0))
        for row in reversed(rows):
            line = bytearray(padded(width))
            for x, (r, g, b, a) in enumerate(row):
                line[x] = index[(r & keep, g & keep, b & keep)] if a >= 128 else 0
            body += line
    else:
        for row in reversed(rows):
            line = bytearray(padded(width * 3))
            for x, (r, g, b, a) in enumerate(row):
                if a >= 128:
                    line[3 * x:3 * x + 3] = bytes((b, g, r))
            body += line
    return header + body + and_mask(width, rows)


def ico(bpp, sources):
    images = []
    for src in sources:
        width, height, rows = read_png(os.path.join(ICONS, src))
        images.append((width, height, dib(width, height, rows, bpp)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, data in images:
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bpp, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in images)


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    outdir = args[0] if args else HERE
    stale = []
    for name, bpp, sources in TARGETS:
        data = ico(bpp, sources)
        path = os.path.join(outdir, name)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except FileNotFoundError:
                stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("out of date (run resources/windows/make-icons.py):", " ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
