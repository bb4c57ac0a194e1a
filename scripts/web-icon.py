#!/usr/bin/env python3
"""Draws an SVG as a square PNG of the given size with headless Chromium:
web-icon.py ART.svg SIZE OUT.png [BACKGROUND]. Without a background the PNG
is transparent where the art is; with one (a CSS colour) it is a maskable
icon: opaque, the art shrunk into the middle so that the round, squircle or
square masks of every launcher leave it whole (the safe zone is the circle of
80 % of the size)."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

art, size, out = pathlib.Path(sys.argv[1]).resolve(), int(sys.argv[2]), pathlib.Path(sys.argv[3])
background = sys.argv[4] if len(sys.argv) > 4 else None
# The art fills its square to about 80 %: at 70 % of the icon it spans some
# 56 %, the largest square inside the safe circle.
drawn = round(size * 0.7) if background else size
margin = (size - drawn) // 2
with tempfile.TemporaryDirectory() as work:
    page = pathlib.Path(work, "icon.html")
    page.write_text(f'<html><body style="margin:0;background:{background or "transparent"}">'
                    f'<img src="{art.as_uri()}" width="{drawn}" height="{drawn}" '
                    f'style="position:absolute;left:{margin}px;top:{margin}px"></body></html>')
    browser = shutil.which("chromium") or "chromium"
    command = [browser, "--headless", "--disable-gpu", "--no-first-run",
               "--hide-scrollbars", f"--user-data-dir={work}/profile",
               "--default-background-color=00000000", f"--window-size={size},{size}",
               f"--screenshot={work}/shot.png", page.as_uri()]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120)
    shutil.move(f"{work}/shot.png", out)
