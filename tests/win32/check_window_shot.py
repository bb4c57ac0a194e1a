#!/usr/bin/env python3
"""A screenshot of the Windows editor just started: the canvas (black at
start-up) gives the client area's origin below the menu bar; then each of
the 72 swatches must be whole, a SCALE x SCALE multiple of its 16 x 16 square
in its palette row's colour at its place, and the status bar must show below
the lower row and inside the window, its cell field's edge there.

    check_window_shot.py SHOT.png SCALE WINDOW-X WINDOW-Y WINDOW-W WINDOW-H PALETTE.cpp
Prints what it found; exits 1 on a fault.
"""
import re
import sys

from PIL import Image

CANVAS_LEFT, CANVAS_W, CANVAS_H = 30, 512, 384
SWATCH_TOP, PITCH, SIZE, PER_ROW = 385, 17, 16, 36
SWATCHES_END = SWATCH_TOP + PITCH + SIZE  # 418
CELL_FIELD = (16, 186)  # the status bar's cell field, from its left


def palette(source):
    """The display colours, row by row, as the model's table gives them."""
    with open(source) as f:
        rows = re.findall(r"Row\(\s*(\d+),\s*(\d+),\s*(\d+),", f.read())
    return [tuple(int(c) for c in row) for row in rows]


def main(shot, scale, wx, wy, ww, wh, source):
    s, wx, wy, ww, wh = int(scale), int(wx), int(wy), int(ww), int(wh)
    image = Image.open(shot).convert("RGB")
    px = image.load()
    colours = palette(source)
    faults = []

    # The canvas: the first black pixel on a row a third down the window
    # that is black across the canvas's width too (the frame's edge and the
    # tool icons' outlines are black as well).
    row = wy + wh // 3
    left = next((x for x in range(wx, wx + ww - CANVAS_W * s)
                 if all(px[x + d * s, row] == (0, 0, 0) for d in (0, 1, 100, CANVAS_W - 1))),
                None)
    if left is None:
        print("FAIL: no canvas in the window")
        return 1
    column = left + CANVAS_W * s // 4
    top = row
    while top > wy and px[column, top - 1] == (0, 0, 0):
        top -= 1
    ox, oy = left - CANVAS_LEFT * s, top
    print(f"client area from ({ox}, {oy}), scale {s}")

    for i, colour in enumerate(colours):
        x = ox + (i % PER_ROW) * PITCH * s
        y = oy + (SWATCH_TOP + (i // PER_ROW) * PITCH) * s
        wrong = [(a, b) for b in range(y, y + SIZE * s) for a in range(x, x + SIZE * s)
                 if a >= image.width or b >= image.height or px[a, b] != colour]
        if wrong:
            a, b = wrong[0]
            seen = px[a, b] if a < image.width and b < image.height else "off the screen"
            faults.append(f"swatch {i + 1} is not whole: {len(wrong)} of {(SIZE * s) ** 2} "
                          f"pixels differ, the first at ({a - x}, {b - y}) {seen}")

    # The status bar: below the swatch rows, the cell field's top edge shows
    # as the first pixel down the field's middle that is not the window's
    # background, and the window ends below it.
    background = px[ox + (SIZE + 1) * s, oy + (SWATCH_TOP - 1) * s + s // 2]
    middle = ox + (CELL_FIELD[0] + CELL_FIELD[1]) * s // 2
    bottom = wy + wh
    edge = next((y for y in range(oy + SWATCHES_END * s, bottom)
                 if px[middle, y] != background), None)
    if edge is None:
        faults.append("no status bar below the swatch rows")
    else:
        print(f"status bar's cell field from y = {(edge - oy) / s:g} (layout pixels), "
              f"window ends at {(bottom - oy) / s:g}")

    for fault in faults[:8]:
        print("FAIL:", fault)
    if len(faults) > 8:
        print(f"FAIL: ... and {len(faults) - 8} more")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:8]))
