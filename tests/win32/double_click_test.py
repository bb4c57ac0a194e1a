#!/usr/bin/env python3
"""A double-click on a picture after installing, under Wine on the X display
of xvfb-run: the installer (silent, in a prefix of its own) registers the
Open verb of Quorvane.53c and Quorvane.atr; the command a double-click runs,
"%1" given a picture's full name with a space in it, starts the installed
editor, whose window then shows the picture's cells; Escape ends it with 0.
(Wine's ShellExecute reads HKEY_CLASSES_ROOT without the user's classes, so
the verb's command is run as Explorer runs it, from the registry.)

    double_click_test.py SETUP.exe PREFIX WORK-DIR
Exits 77 (skipped) when the installer has not been built in this folder.
"""
import os
import shlex
import shutil
import subprocess
import sys
import time

from PIL import Image

CLASSES = r"HKCU\Software\Classes"
RED, GREEN, BLACK = (255, 0, 0), (0, 255, 0), (0, 0, 0)


def picture(fill, odd):
    """Every cell `fill` but cell (0, 0), 0, and cell (5, 3), `odd`."""
    cells = bytearray([fill]) * 768
    cells[0], cells[3 * 32 + 5] = 0, odd
    return bytes(cells)


def main(setup, prefix, work):
    if not os.path.exists(setup):
        print(f"no {setup}: run scripts/build-windows.sh")
        return 77
    env = dict(os.environ, WINEPREFIX=os.path.abspath(prefix), WINEDEBUG="-all",
               LC_ALL="C.UTF-8", WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml=")

    def wine(*command):
        return subprocess.run(["wine", *command], env=env, capture_output=True, timeout=120)

    def settle():
        subprocess.run(["wineserver", "-w"], env=env, timeout=120)

    if not os.path.exists(os.path.join(prefix, ".quorvane-installed")):
        subprocess.run(["wineboot", "--init"], env=env, capture_output=True, timeout=300)
        settle()
        # Without a window manager every window Wine manages waits 2 s when it closes.
        wine("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f")
        settle()
        open(os.path.join(prefix, ".quorvane-installed"), "w").close()
    # A Wine server left from programs run without this display would serve
    # a desktop it does not show.
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    settle()
    if wine("Z:" + os.path.abspath(setup).replace("/", "\\"), "/S").returncode != 0:
        print("FAIL: the installer failed")
        return 1
    settle()

    shutil.rmtree(work, ignore_errors=True)
    folder = os.path.join(os.path.abspath(work), "My Pictures")
    os.makedirs(folder)
    # Palette rows 15 and 35; attributes 0x52 and 0x64 are the same rows.
    files = {"red.53c": picture(15, 35), "red.atr": picture(0x52, 0x64)}
    failures = []
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        progid = "Quorvane." + name.split(".")[1]
        query = wine("reg", "query", CLASSES + "\\%s\\shell\\open\\command" % progid, "/ve")
        line = next((l for l in query.stdout.decode(errors="replace").splitlines()
                     if "REG_SZ" in l), "")
        command = line.split("REG_SZ", 1)[1].strip() if line else ""
        argv = shlex.split(command)
        if len(argv) != 2 or argv[1] != "%1":
            failures.append(f"{progid}'s open command is {command!r}")
            continue
        path = "Z:" + os.path.join(folder, name).replace("/", "\\")
        subprocess.run(["xdotool", "mousemove", "--sync", "0", "0"])
        app = subprocess.Popen(["wine", argv[0], path], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                    "^Quorvane$"], capture_output=True, timeout=60)
            window = found.stdout.split()[0].decode() if found.stdout.split() else None
            if window is None:
                failures.append(f"{name}: no Quorvane window")
                continue
            shot = os.path.join(work, name + ".png")
            cells = None
            for _ in range(50):
                subprocess.run(["import", "-window", "root", shot], check=True)
                cells = read_cells(Image.open(shot).convert("RGB"))
                if cells and cells[(10, 10)] == RED:
                    break
                time.sleep(0.2)
            want = {(10, 10): RED, (31, 23): RED, (5, 3): GREEN, (1, 0): RED}
            if cells != want:
                failures.append(f"{name}: the window shows {cells}, expected {want} (see {shot})")
            subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Escape"])
            code = app.wait(timeout=20)
            if code != 0:
                failures.append(f"{name}: the editor exited with {code}")
        finally:
            if app.poll() is None:
                app.kill()
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    for message in failures:
        print("FAIL:", message)
    if not failures:
        print("PASS")
    return 1 if failures else 0


def read_cells(image):
    """Some cells of the canvas, found by its first red pixel: cell (1, 0),
    as cell (0, 0) is black under the cursor box."""
    px = image.load()
    for y in range(image.height):
        for x in range(image.width):
            if px[x, y] == RED:
                left, top = x - 16, y
                return {(c, r): px[left + 16 * c + 8, top + 16 * r + 8]
                        for c, r in ((10, 10), (31, 23), (5, 3), (1, 0))
                        if left + 16 * c + 8 < image.width and top + 16 * r + 8 < image.height}
    return None


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
