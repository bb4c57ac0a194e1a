#!/usr/bin/env python3
"""Writes the HEIF and AVIF grid fixtures of tests/import/data.

heif-enc (Debian's libheif-examples) encodes each tile on its own; this script
takes the coded tile and its properties out of that file and writes a new one
around them whose primary item is a grid of those tiles:

  grid-bomb.heic / .avif   one 2048 x 2048 tile referenced 15 x 15 times, a
                           grid of 30720 x 30720 whose own ispe says 64 x 64
  grid-2x2.heic / .avif    four 64 x 64 tiles (red, green, blue, white in
                           reading order) making an honest 128 x 128 grid

Run: python3 tests/import/make_heif_grids.py tests/import/data
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


def children(data):
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack_from(">I4s", data, at)
        header = 8
        if size == 1:
            size = struct.unpack_from(">Q", data, at + 8)[0]
            header = 16
        elif size == 0:
            size = len(data) - at
        yield kind, data[at + header:at + size]
        at += size


def child(data, kind):
    for k, body in children(data):
        if k == kind:
            return body
    raise ValueError("no %s box" % kind.decode())


def flat_png(path, width, height, rgb):
    row = b"\0" + bytes(rgb) * width
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)

    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload +
                struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                  chunk(b"IDAT", zlib.compress(row * height, 9)) + chunk(b"IEND", b""))


def coded_tile(png, avif):
    """The primary item's coded data and property boxes of heif-enc's file."""
    out = png + (".avif" if avif else ".heic")
    subprocess.run(["heif-enc", "-q", "90", "-p", "chroma=444", "-o", out, png]
                   + (["-A"] if avif else []), check=True, stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        data = f.read()
    meta = child(data, b"meta")[4:]
    primary = struct.unpack_from(">H", child(meta, b"pitm"), 4)[0]

    iloc = child(meta, b"iloc")
    version = iloc[0]
    sizes = struct.unpack_from(">H", iloc, 4)[0]
    offset_size, length_size = sizes >> 12, (sizes >> 8) & 15
    base_size = (sizes >> 4) & 15
    index_size = sizes & 15 if version else 0  # reserved in version 0
    read = lambda at, n: (int.from_bytes(iloc[at:at + n], "big"), at + n)
    count, at = read(6, 2 if version < 2 else 4)
    coded = None
    for _ in range(count):
        item, at = read(at, 2 if version < 2 else 4)
        method = 0
        if version:
            method, at = read(at, 2)
        _, at = read(at, 2)  # data reference
        base, at = read(at, base_size)
        extents, at = read(at, 2)
        parts = []
        for _ in range(extents):
            _, at = read(at, index_size)
            offset, at = read(at, offset_size)
            length, at = read(at, length_size)
            parts.append(data[base + offset:base + offset + length])
        if item == primary:
            if method & 15:
                raise ValueError("tile not stored in the file's mdat")
            coded = b"".join(parts)

    iprp = child(meta, b"iprp")
    properties = []
    for kind, body in children(child(iprp, b"ipco")):
        properties.append(box(kind, body))
    ipma = child(iprp, b"ipma")
    wide_index = ipma[3] & 1
    entries, at = struct.unpack_from(">I", ipma, 4)[0], 8
    kept = []
    for _ in range(entries):
        item = struct.unpack_from(">H", ipma, at)[0]
        n = ipma[at + 2]
        at += 3
        for _ in range(n):
            if wide_index:
                index = struct.unpack_from(">H", ipma, at)[0] & 0x7FFF
                at += 2
            else:
                index = ipma[at] & 0x7F
                at += 1
            if item == primary and index:
                kept.append(properties[index - 1])
    return coded, kept


def ispe(width, height):
    return full_box(b"ispe", 0, 0, struct.pack(">II", width, height))


def grid_file(avif, tiles, refs, rows, columns, out_size, ispe_size):
    """tiles: (coded, properties) per tile item; refs: tile indices in
    reading order for the grid's dimg references."""
    brand = b"avif" if avif else b"heic"
    ftyp = box(b"ftyp", brand + b"\0\0\0\0" + b"mif1" + brand + b"miaf")
    grid_id = 1
    tile_ids = [2 + i for i in range(len(tiles))]

    hdlr = full_box(b"hdlr", 0, 0, b"\0\0\0\0pict" + b"\0" * 12 + b"\0")
    pitm = full_box(b"pitm", 0, 0, struct.pack(">H", grid_id))
    infe = [full_box(b"infe", 2, 0, struct.pack(">HH4s", grid_id, 0, b"grid") + b"\0")]
    for tid in tile_ids:
        # hidden: only the grid is meant to be shown
        infe.append(full_box(b"infe", 2, 1, struct.pack(">HH4s", tid, 0,
                                                        b"av01" if avif else b"hvc1") + b"\0"))
    iinf = full_box(b"iinf", 0, 0, struct.pack(">H", len(infe)) + b"".join(infe))
    dimg = box(b"dimg", struct.pack(">HH", grid_id, len(refs)) +
               b"".join(struct.pack(">H", tile_ids[r]) for r in refs))
    iref = full_box(b"iref", 0, 0, dimg)

    ipco_boxes = [ispe(*ispe_size)]
    assoc = {grid_id: [1]}
    for tid, (_, props) in zip(tile_ids, tiles):
        assoc[tid] = []
        for p in props:
            if p not in ipco_boxes:
                ipco_boxes.append(p)
            index = ipco_boxes.index(p) + 1
            essential = p[4:8] in (b"hvcC", b"av1C")
            assoc[tid].append(index | (0x80 if essential else 0))
    ipco = box(b"ipco", b"".join(ipco_boxes))
    ipma = full_box(b"ipma", 0, 0, struct.pack(">I", len(assoc)) + b"".join(
        struct.pack(">HB", item, len(a)) + bytes(a) for item, a in assoc.items()))
    iprp = box(b"iprp", ipco + ipma)

    wide = max(out_size) > 0xFFFF
    payload = struct.pack(">BBBB", 0, int(wide), rows - 1, columns - 1) + struct.pack(
        ">II" if wide else ">HH", *out_size)
    blobs = [payload] + [coded for coded, _ in tiles]
    ids = [grid_id] + tile_ids

    def meta_box(mdat_start):
        entries, at = [], mdat_start + 8
        for item, blob in zip(ids, blobs):
            entries.append(struct.pack(">HHHII", item, 0, 1, at, len(blob)))
            at += len(blob)
        iloc = full_box(b"iloc", 0, 0, struct.pack(">BBH", 0x44, 0x00, len(ids)) +
                        b"".join(entries))
        return full_box(b"meta", 0, 0, hdlr + pitm + iloc + iinf + iref + iprp)

    start = len(ftyp) + len(meta_box(0))
    return ftyp + meta_box(start) + box(b"mdat", b"".join(blobs))


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "data")
    with tempfile.TemporaryDirectory() as tmp:
        big = os.path.join(tmp, "big.png")
        flat_png(big, 2048, 2048, (90, 140, 200))
        colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
        small = []
        for i, c in enumerate(colours):
            small.append(os.path.join(tmp, "tile%d.png" % i))
            flat_png(small[-1], 64, 64, c)
        for avif, ext in ((False, "heic"), (True, "avif")):
            bomb = grid_file(avif, [coded_tile(big, avif)], [0] * 225, 15, 15,
                             (30720, 30720), (64, 64))
            honest = grid_file(avif, [coded_tile(p, avif) for p in small], [0, 1, 2, 3],
                               2, 2, (128, 128), (128, 128))
            for name, data in (("grid-bomb", bomb), ("grid-2x2", honest)):
                with open(os.path.join(out_dir, "%s.%s" % (name, ext)), "wb") as f:
                    f.write(data)


if __name__ == "__main__":
    main()
