#!/usr/bin/python3
"""Asks GNOME's thumbnail factory (the one Nautilus and GTK's file chooser
use) for a thumbnail of a picture, as a file manager would: the factory finds
the thumbnailer for the file's type, runs it, and the thumbnail it returns and
caches must show each cell in its ink and paper mixed in linear light.

    thumbnail_factory.py PICTURE ZX_PNG

ZX_PNG is the picture exported in the "ZX" view at 512 x 384, read for each
cell's two colours. Exit status 0 when every cell is right.
"""
import sys

import gi

gi.require_version("GnomeDesktop", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GnomeDesktop  # noqa: E402


def linear(v):
    v /= 255
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def srgb(v):
    v = v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
    return round(v * 255)


def pixel(pixbuf, x, y):
    data = pixbuf.get_pixels()
    at = y * pixbuf.get_rowstride() + x * pixbuf.get_n_channels()
    return tuple(data[at:at + 3])


def main():
    picture, zx_png = sys.argv[1:3]
    file = Gio.File.new_for_path(picture)
    uri = file.get_uri()
    info = file.query_info("standard::content-type,time::modified", 0, None)
    mime = info.get_content_type()
    mtime = info.get_attribute_uint64("time::modified")
    factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
    if not factory.can_thumbnail(uri, mime, mtime):
        print(f"FAIL: the factory has no thumbnailer for {mime}")
        return 1
    thumbnail = factory.generate_thumbnail(uri, mime, None)
    factory.save_thumbnail(thumbnail, uri, mtime, None)
    cached = factory.lookup(uri, mtime)
    if not cached:
        print("FAIL: the thumbnail was not cached")
        return 1
    thumbnail = GdkPixbuf.Pixbuf.new_from_file(cached)

    width, height = thumbnail.get_width(), thumbnail.get_height()
    if (width, height) != (128, 96):
        print(f"FAIL: thumbnail is {width} x {height}, not 128 x 96")
        return 1
    zx = GdkPixbuf.Pixbuf.new_from_file(zx_png)
    wrong = 0
    for row in range(24):
        for column in range(32):
            # A cell is 16 x 16 in the export, its top left Spectrum pixels
            # (2 x 2 each) one paper and one ink; 4 x 4 in the thumbnail.
            paper = pixel(zx, 16 * column, 16 * row)
            ink = pixel(zx, 16 * column + 2, 16 * row)
            want = tuple(srgb((linear(a) + linear(b)) / 2) for a, b in zip(ink, paper))
            for dy in range(4):
                for dx in range(4):
                    got = pixel(thumbnail, 4 * column + dx, 4 * row + dy)
                    if any(abs(g - w) > 1 for g, w in zip(got, want)):
                        wrong += 1
                        if wrong <= 5:
                            print(f"FAIL: cell ({column}, {row}) shows {got}, "
                                  f"not the mix {want} of {ink} and {paper}")
    if wrong:
        print(f"FAIL: {wrong} thumbnail pixels are not their cell's mix")
        return 1
    print(f"thumbnail of {mime} through the factory: every cell its mix")
    return 0


if __name__ == "__main__":
    sys.exit(main())
