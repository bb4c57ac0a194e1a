#!/usr/bin/python3
"""Draws the file-type icon of Spectrum pictures: a page holding 4 x 4
attribute cells. The design is on a 16-unit grid: the 16, 32 and 48 px
images are its rectangles, crisp on the pixel grid; the 256 px image and the
SVG are drawn from the page's outline for any size, a thinner edge and a
straight fold, anti-aliased, rather than the small image enlarged.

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


# The large design, in 16ths: the page and its fold as outlines with an
# edge of EDGE_WIDTH, and the cells.
PAGE_OUTLINE = [(2.5, 1.25), (10.25, 1.25), (13.5, 4.5), (13.5, 14.75), (2.5, 14.75)]
FOLD_OUTLINE = [(10.25, 1.25), (10.25, 4.5), (13.5, 4.5)]
EDGE_WIDTH = 0.5
CELLS_AT, CELL = (4, 6), 2
SUPERSAMPLE = 8


def svg():
    def points(outline):
        return " ".join(f"{x:g},{y:g}" for x, y in outline)

    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256"'
             ' viewBox="0 0 16 16">',
             '  <title>ZX Spectrum picture</title>']
    for outline, colour in ((PAGE_OUTLINE, PAGE), (FOLD_OUTLINE, FOLD)):
        lines.append(f'  <polygon points="{points(outline)}" fill="{colour}" stroke="{EDGE}"'
                     f' stroke-width="{EDGE_WIDTH:g}" stroke-linejoin="round"/>')
    for row, colours in enumerate(CELLS):
        for column, colour in enumerate(colours):
            lines.append(f'  <rect x="{CELLS_AT[0] + CELL * column}" y="{CELLS_AT[1] + CELL * row}"'
                         f' width="{CELL}" height="{CELL}" fill="{colour}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def drawn(size):
    """The large design at `size`, drawn SUPERSAMPLE times larger and
    averaged down."""
    big = size * SUPERSAMPLE
    u = big / 16
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    width = round(EDGE_WIDTH * u)
    for outline, colour in ((PAGE_OUTLINE, PAGE), (FOLD_OUTLINE, FOLD)):
        scaled = [(x * u, y * u) for x, y in outline]
        draw.polygon(scaled, fill=colour)
        draw.line(scaled + scaled[:2], fill=EDGE, width=width, joint="curve")
    for row, colours in enumerate(CELLS):
        for column, colour in enumerate(colours):
            x, y = CELLS_AT[0] + CELL * column, CELLS_AT[1] + CELL * row
            draw.rectangle([round(x * u), round(y * u), round((x + CELL) * u) - 1,
                            round((y + CELL) * u) - 1], fill=colour)
    return image.resize((size, size), Image.BOX)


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
        image = drawn(size) if size == 256 else png(size)
        image.save(os.path.join(HERE, f"zx-picture-{size}.png"), optimize=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
