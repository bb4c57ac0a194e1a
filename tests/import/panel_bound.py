"""Which of the panel's undithered checks any choice of rows could meet at
once, per photo and view: a linear programme over a blend of rows per cell
(a relaxation, so "cannot" holds for every matcher), with ImageMagick's
-remap errors, the chroma band, and the hue and dull-colour bounds of
photo_set_test.py as its limits. The lightness order, which pairs cells, is
left out. Prints, for a photo that cannot meet them all, by how much the
limits fall short at the least (each as a share of its limit).

Usage: panel_bound.py --binary PATH   (about a minute)
"""
import argparse
import os
import shutil
import sys
import tempfile

import numpy as np
from colorspacious import cspace_convert
from scipy.optimize import linprog
from scipy.sparse import csr_matrix, hstack, identity, kron
from skimage.color import deltaE_ciede2000

import photo_set_test as panel


def limits(cells, rows, im, nearest):
    """Each check as (coefficients per cell and row, bound)."""
    cl, rl = panel.to_lab(cells), panel.to_lab(rows)
    n = len(cells)
    cchroma, rchroma = np.hypot(cl[:, 1], cl[:, 2]), np.hypot(rl[:, 1], rl[:, 2])
    def ucs(c):
        return cspace_convert(panel.encode(c) * 255, "sRGB255", "CAM02-UCS")
    every = lambda a: np.repeat(a[:, None], len(rows), 1)
    each = lambda a: np.repeat(a[None], n, 0)
    checks = {
        "CAM02-UCS": (np.linalg.norm(ucs(cells)[:, None] - ucs(rows)[None], axis=2), im["ucs"] * n),
        "CIEDE2000": (deltaE_ciede2000(every(cl), each(rl)), im["de2000"] * n)}
    source = cchroma.sum()
    if source / n >= 5:
        checks["chroma high"] = (each(rchroma), 1.3 * source)
        checks["chroma low"] = (-each(rchroma), -0.75 * source)
    colourful = cchroma > 20
    if colourful.any():
        lost = (panel.hue_apart(every(cl), each(rl)) > 20) | (each(rchroma) < 5)
        checks["hue"] = (lost & colourful[:, None], (nearest["hue lost"] + 0.10) * colourful.sum())
    dull = cchroma < 25
    if dull.any():
        vivid = each(rchroma) > 2 * every(cchroma) + 15
        checks["dull"] = (vivid & dull[:, None], 0.02 * dull.sum())
    return checks


def least_shortfall(checks, n, count):
    """The least shortfall of each limit (a share of it) over all blends."""
    names = list(checks)
    scale = np.array([max(1.0, abs(checks[k][1])) for k in names])
    a = np.array([np.asarray(checks[k][0], dtype=float).ravel() for k in names]) / scale[:, None]
    b = np.array([checks[k][1] for k in names]) / scale
    m = len(names)
    a_ub = hstack([csr_matrix(a), -identity(m)])
    a_eq = hstack([kron(identity(n), np.ones((1, count))), csr_matrix((n, m))])
    cost = np.concatenate([np.zeros(n * count), np.ones(m)])
    result = linprog(cost, A_ub=a_ub, b_ub=b, A_eq=a_eq, b_eq=np.ones(n), bounds=(0, None),
                     method="highs")
    if not result.success:
        raise RuntimeError(result.message)
    return {k: v for k, v in zip(names, result.x[n * count:]) if v > 1e-6}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    panel.BINARY = parser.parse_args().binary
    work = tempfile.mkdtemp(prefix="quorvane-bound-")
    try:
        runner = panel.PhotoSet()
        runner.work, runner.palette = work, panel.Palette(work)
        photos = panel.panel_photos(work)
        for match in ("flat", "zx"):
            rows = runner.palette.colours[match]
            former = runner.convert_many(photos, "--fit", "stretch", "--match",
                                         match + "-ciede2000")
            for photo, chosen in zip(photos, former):
                cells = panel.cells_of(photo)
                im = panel.panel(cells, runner.imagemagick(photo, match, False))
                nearest = panel.panel(cells, runner.palette.grid(chosen, match))
                short = least_shortfall(limits(cells.reshape(-1, 3), rows, im, nearest),
                                        len(cells.reshape(-1, 3)), len(rows))
                verdict = "can be met" if not short else "cannot: " + ", ".join(
                    f"{k} {v:.1%}" for k, v in short.items())
                print(f"{match:4} {os.path.basename(photo):24} {verdict}", flush=True)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
