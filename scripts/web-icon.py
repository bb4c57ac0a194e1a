#!/usr/bin/env python3
"""Draws an SVG as a square PNG of the given size with headless Chromium:
web-icon.py ART.svg SIZE OUT.png (transparent where the art is)."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

art, size, out = pathlib.Path(sys.argv[1]).resolve(), int(sys.argv[2]), pathlib.Path(sys.argv[3])
with tempfile.TemporaryDirectory() as work:
    page = pathlib.Path(work, "icon.html")
    page.write_text(f'<html><body style="margin:0"><img src="{art.as_uri()}" '
                    f'width="{size}" height="{size}"></body></html>')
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
