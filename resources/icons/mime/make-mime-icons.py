#!/usr/bin/python3
"""Draws the file-type icon of Spectrum pictures: a page holding 4 x 4
attribute cells. The design is on a 16-unit grid, so the SVG and every PNG
size come from the same rectangles and stay crisp at 16 x 16.

    make-mime-icons.py          writes zx-picture.svg and zx-picture-N.png
"""
import os
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (16, 32, 48, 256)

EDGE = "#3b4a5a"
PAGE = "#f4f6f8"
FOLD = "#c9d2db"
# Bright Spectrum colours, cell by cell from the top left.
CELLS = [
    ["#0000ff", "#ff0000", "#ff00ff", "#00ff00"],
    ["#00ffff", "#ffff00", "#0000d7", "#d70000"],
    ["#d700d7", "#00d700", "#00d7d7", "#d7d700"],
    ["#000000", "#d7d7d7", "#ffffff", "#0000ff"],
]

# (x, y, width, height, colour) in 16ths of the icon.
def rectangles():
    rects = [
        (2, 1, 9, 14, EDGE), (11, 5, 3, 10, EDGE), (11, 2, 1, 3, EDGE), (12, 3, 1, 2, EDGE),
        (3, 2, 8, 12, PAGE), (11, 6, 2, 8, PAGE), (11, 3, 1, 3, FOLD), (12, 4, 1, 2, FOLD),
    ]
    for row, colours in enumerate(CELLS):
        for column, colour in enumerate(colours):
            rects.append((4 + 2 * column, 6 + 2 * row, 2, 2, colour))
    return rects


def svg():
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 16 16"'
             ' shape-rendering="crispEdges">',
             '  <title>ZX Spectrum picture</title>']
    for x, y, w, h, colour in rectangles():
        lines.append(f'  <rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{colour}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def png(size):
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    unit = size // 16
    for x, y, w, h, colour in rectangles():
        draw.rectangle([x * unit, y * unit, (x + w) * unit - 1, (y + h) * unit - 1], fill=colour)
    return image


def main():
    with open(os.path.join(HERE, "zx-picture.svg"), "w") as f:
        f.write(svg())
    for size in SIZES:
        png(size).save(os.path.join(HERE, f"zx-picture-{size}.png"), optimize=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
