#!/usr/bin/env python3
"""Builds the Windows .ico files from the committed PNG icons, and the
installer's page art from them.

The editor's and the converter's icons and the picture files' icon get
32-bit images with alpha at the sizes Explorer and the taskbar ask for at
100-200 % scale; a size without a PNG of its own is the 256 px art averaged
down, and the 256 px image is stored as the PNG itself. Each tool icon is one 16x16 image in 24-bit
colour. Every DIB carries the 1-bit mask too. Only the standard library is
used, so the icons rebuild on any machine.

    make-icons.py [--check] [OUTDIR]

--check compares against the files already in OUTDIR instead of writing.
"""
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, "..", "icons")

APP_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
PICTURE_SIZES = (16, 32, 48, 256)


def sized(stem, sizes, drawn):
    """stem-N.png where the art has that size, else the 256 px one scaled to N."""
    return [(f"{stem}-{n}.png", None) if n in drawn else (f"{stem}-256.png", n) for n in sizes]


# (output, bits per pixel, [(source PNG, size to scale it to or None)], smallest first)
TARGETS = [
    ("quorvane.ico", 32, sized("app/quorvane", APP_SIZES, (16, 32, 48, 256))),
    ("quorvane-convert.ico", 32,
     sized("convert/quorvane-convert", APP_SIZES, (16, 32, 48, 256))),
    ("zx-picture.ico", 32, sized("mime/zx-picture", PICTURE_SIZES, PICTURE_SIZES)),
    ("fill.ico", 24, [("tools/fill.png", None)]),
    ("pick.ico", 24, [("tools/pick.png", None)]),
    ("pen.ico", 24, [("tools/pen.png", None)]),
    ("line.ico", 24, [("tools/line.png", None)]),
    ("circle.ico", 24, [("tools/circle.png", None)]),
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


def and_mask(width, rows, opaque):
    """Bottom-up 1-bit mask, 1 where the pixel's alpha is below `opaque`."""
    out = bytearray()
    for row in reversed(rows):
        line = bytearray(padded((width + 7) // 8))
        for x, (_, _, _, a) in enumerate(row):
            if a < opaque:
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return out


def scaled(rows, size):
    """Area average down to size x size, in premultiplied alpha so that the
    transparent surround lends no colour to the edges."""
    n = len(rows)
    step = n / size
    spans = []  # per output index: (source index, weight)
    for d in range(size):
        lo, hi = d * step, (d + 1) * step
        spans.append([(i, min(hi, i + 1) - max(lo, i)) for i in range(int(lo), min(n, int(hi) + 1))
                      if min(hi, i + 1) > max(lo, i)])
    out = []
    for ys in spans:
        row = []
        for xs in spans:
            acc = [0.0, 0.0, 0.0, 0.0]
            for y, wy in ys:
                src = rows[y]
                for x, wx in xs:
                    r, g, b, a = src[x]
                    w = wx * wy * a
                    acc[0] += r * w
                    acc[1] += g * w
                    acc[2] += b * w
                    acc[3] += wx * wy * a
            alpha = acc[3] / (step * step)
            if acc[3] > 0:
                row.append(tuple(min(255, round(c / acc[3])) for c in acc[:3]) + (round(alpha),))
            else:
                row.append((0, 0, 0, 0))
        out.append(row)
    return out


def dib(width, height, rows, bpp):
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bpp, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    for row in reversed(rows):
        if bpp == 32:
            for r, g, b, a in row:
                body += bytes((b, g, r, a))
        else:
            line = bytearray(padded(width * 3))
            for x, (r, g, b, a) in enumerate(row):
                if a >= 128:
                    line[3 * x:3 * x + 3] = bytes((b, g, r))
            body += line
    return header + body + and_mask(width, rows, 1 if bpp == 32 else 128)


def ico(bpp, sources):
    images = []
    for src, size in sources:
        path = os.path.join(ICONS, src)
        width, height, rows = read_png(path)
        if size is not None:
            rows = scaled(rows, size)
            width = height = size
        if width == 256:
            # Vista and later read a PNG image in place of the DIB.
            with open(path, "rb") as f:
                data = f.read()
        else:
            data = dib(width, height, rows, bpp)
        images.append((width, height, data))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, data in images:
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bpp, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in images)


# The installer's welcome and finish pages (MUI_WELCOMEFINISHPAGE_BITMAP,
# 164 x 314): a 53c picture of sky over hills, drawn in whole 8 x 8 cells of
# palette colours, and the application icon over it.
WIZARD_SIZE = (164, 314)
SKY = [(0, 0, 96), (0, 0, 127), (0, 0, 192), (0, 96, 192), (0, 127, 255), (127, 127, 255),
       (96, 192, 192), (127, 255, 255)]
HILLS = [(96, 192, 0), (0, 192, 0), (0, 127, 0), (0, 96, 0)]


def wizard_cells(columns, rows):
    """The colour of each cell: the sky's bands, each band's edge broken up
    cell by cell, and two hills, as a 53c picture draws them."""
    cells = []
    for row in range(rows):
        line = []
        for column in range(columns):
            height = rows - 9 + round(2.5 * math.cos((column - 4) / 3.2)) \
                if column < 11 else rows - 7 + round(2 * math.cos((column - 16) / 2.5))
            if row >= height:
                line.append(HILLS[min(len(HILLS) - 1, (row - height) // 2)])
                continue
            band = row * len(SKY) / max(1, height)
            # A cell near a band's edge takes the next band now and then.
            jitter = ((column * 7 + row * 13) % 5 - 2) / 6
            line.append(SKY[max(0, min(len(SKY) - 1, int(band + jitter)))])
        cells.append(line)
    return cells


def wizard():
    width, height = WIZARD_SIZE
    cells = wizard_cells((width + 7) // 8, (height + 7) // 8)
    rows = [[cells[y // 8][x // 8] for x in range(width)] for y in range(height)]
    _, _, art = read_png(os.path.join(ICONS, "app/quorvane-256.png"))
    icon = scaled(art, 128)
    left, top = (width - 128) // 2, 56
    for y, line in enumerate(icon):
        for x, (r, g, b, a) in enumerate(line):
            under = rows[top + y][left + x]
            rows[top + y][left + x] = tuple(round((c * a + u * (255 - a)) / 255)
                                            for c, u in zip((r, g, b), under))
    return width, height, rows


def bmp(width, height, rows):
    """A bottom-up 24-bit BMP file."""
    stride = padded(width * 3)
    body = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (r, g, b) in enumerate(row):
            line[3 * x:3 * x + 3] = bytes((b, g, r))
        body += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(body), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + body


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    outdir = args[0] if args else HERE
    stale = []
    outputs = [(name, lambda bpp=bpp, sources=sources: ico(bpp, sources))
               for name, bpp, sources in TARGETS]
    outputs.append(("wizard.bmp", lambda: bmp(*wizard())))
    for name, make in outputs:
        data = make()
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
