#!/usr/bin/python3
"""Draws the converter's icon: a photo, and over its corner the same scene as
a 53c picture of 4 x 4 cells, so that it is told apart from the editor's
slate and pencil. The 16 px image is drawn on its own pixel grid; the larger
ones are drawn for their size from the same shapes, anti-aliased.

    make-convert-icons.py          writes quorvane-convert-N.png
"""
import os
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (16, 32, 48, 256)
SUPERSAMPLE = 8

EDGE = "#3b4a5a"
FRAME = "#ffffff"
SKY_TOP, SKY_LOW = (45, 110, 205), (170, 215, 250)
SUN = "#ffd23f"
HILL, FIELD = "#4caf50", "#2e7d32"
# The scene as a 53c picture draws it, in palette colours, from the top left.
CELLS = [
    [(0, 96, 192), (0, 96, 192), (255, 255, 0), (0, 96, 192)],
    [(0, 192, 192), (0, 192, 192), (127, 255, 255), (0, 192, 192)],
    [(0, 192, 0), (96, 192, 0), (0, 192, 192), (0, 192, 0)],
    [(0, 127, 0), (0, 192, 0), (0, 127, 0), (0, 96, 0)],
]


def sky(y, top, bottom):
    t = (y - top) / max(1, bottom - top)
    return tuple(round(a + (b - a) * t) for a, b in zip(SKY_TOP, SKY_LOW))


def grid16():
    """The 16 px image, pixel by pixel."""
    image = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rectangle([0, 1, 9, 10], fill=EDGE)
    for y in range(2, 7):
        draw.line([1, y, 8, y], fill=sky(y, 2, 6))
    draw.point((6, 3), fill=SUN)
    draw.rectangle([1, 7, 8, 9], fill=FIELD)
    draw.rectangle([1, 6, 3, 7], fill=HILL)
    draw.rectangle([6, 6, 15, 15], fill=EDGE)
    for row, colours in enumerate(CELLS):
        for column, colour in enumerate(colours):
            x, y = 7 + 2 * column, 7 + 2 * row
            draw.rectangle([x, y, x + 1, y + 1], fill=colour)
    return image


def drawn(size):
    """The icon drawn at `size` from shapes on a 16-unit grid, anti-aliased
    by drawing SUPERSAMPLE times larger and averaging down."""
    big = size * SUPERSAMPLE
    u = big / 16

    def box(x0, y0, x1, y1):
        return [round(x0 * u), round(y0 * u), round(x1 * u) - 1, round(y1 * u) - 1]

    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    line = max(1, round(0.5 * u)) if size >= 48 else round(u)
    # The photo: a white-edged print with sky, sun and two hills.
    draw.rounded_rectangle(box(0.5, 1, 10.5, 11), radius=round(0.5 * u), fill=FRAME,
                           outline=EDGE, width=line)
    inner = box(1.5, 2, 9.5, 10)
    scene = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    paint = ImageDraw.Draw(scene)
    for y in range(inner[1], inner[3] + 1):
        paint.line([inner[0], y, inner[2], y], fill=sky(y, inner[1], inner[1] + 6 * u))
    paint.ellipse(box(5.9, 3, 8.1, 5.2), fill=SUN)
    paint.ellipse(box(-2.5, 6.5, 7, 13.5), fill=HILL)
    paint.ellipse(box(3.5, 7.5, 14, 14), fill=FIELD)
    mask = Image.new("L", (big, big), 0)
    ImageDraw.Draw(mask).rectangle(inner, fill=255)
    image.paste(scene, (0, 0), mask)
    # The picture: 4 x 4 cells in a dark edge, over the photo's corner.
    draw.rectangle(box(5.75, 5.75, 15.5, 15.5), fill=EDGE)
    cell = (15.5 - 5.75 - 2 * 0.5) / 4
    for row, colours in enumerate(CELLS):
        for column, colour in enumerate(colours):
            x, y = 6.25 + cell * column, 6.25 + cell * row
            draw.rectangle(box(x, y, x + cell, y + cell), fill=colour)
    return image.resize((size, size), Image.BOX)


def main():
    for size in SIZES:
        image = grid16() if size == 16 else drawn(size)
        image.save(os.path.join(HERE, f"quorvane-convert-{size}.png"), optimize=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
