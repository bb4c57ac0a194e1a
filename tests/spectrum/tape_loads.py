#!/usr/bin/python3
"""Loads a tape written by the files library on an emulated 48K Spectrum
(Fuse with the free OpenSE ROM, under a private Xvfb) and checks that every
attribute cell shows the checkerboard in the picture's ink and paper. The same
picture loads three times: as .tap and .tzx, and as .wav sound with the tape
traps off, so that the ROM's loader reads every pulse."""

import argparse
import os
import shutil
import subprocess
import sys
import time

from PIL import Image

SCREEN_W, SCREEN_H = 256, 192
NAMES = ["black", "blue", "red", "magenta", "green", "cyan", "yellow", "white"]

# LOAD "" on OpenSE BASIC: keywords are spelled out; Fuse maps Ctrl to Symbol
# Shift, and Symbol Shift+P is the double quote. Keys are held for several
# frames because the ROM scans the keyboard only once per 20 ms interrupt.
KEYS = [("l",), ("o",), ("a",), ("d",), ("space",),
        ("Control_L", "p"), ("Control_L", "p"), ("Return",)]


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def level(v):
    # Fuse draws in 16-bit colour: about 192 for a normal channel, 248/252
    # for a bright one.
    return 0 if v < 96 else (1 if v < 224 else 2)


def classify(rgb):
    return tuple(level(v) for v in rgb)


def zx_class(colour, bright):
    on = 2 if bright else 1
    blue, red, green = colour & 1, (colour >> 1) & 1, (colour >> 2) & 1
    return (red * on, green * on, blue * on)


def describe(cls):
    if cls == (0, 0, 0):
        return "black"
    bits = [c > 0 for c in cls]
    colour = bits[2] * 1 + bits[0] * 2 + bits[1] * 4
    levels = {c for c in cls if c}
    if len(levels) != 1:
        return "mixed%s" % (cls,)
    return ("bright " if 2 in levels else "") + NAMES[colour]


def read_expected(path):
    cells = {}
    with open(path) as f:
        for line in f:
            c, r, ink, paper, bright = map(int, line.split())
            cells[(c, r)] = (ink, paper, bright)
    if len(cells) != 32 * 24:
        fail("%s lists %d cells, not 768" % (path, len(cells)))
    return cells


def locate(img):
    """The Spectrum screen inside the window: the bounding box of everything
    that is not black border, which must be 256 x 192 times a whole scale."""
    mask = img.convert("L").point(lambda v: 255 if v >= 40 else 0)
    box = mask.getbbox()
    if box is None:
        return None
    left, top, right, bottom = box
    w, h = right - left, bottom - top
    if w % SCREEN_W or w // SCREEN_W == 0 or w * SCREEN_H != h * SCREEN_W:
        return None
    return left, top, w // SCREEN_W


def check(img, cells):
    """None when every cell matches, else a list of problems."""
    where = locate(img)
    if where is None:
        return ["no 256x192 screen inside a black border (window %dx%d)" % img.size]
    left, top, k = where
    px = img.load()
    problems = []
    for (c, r), (ink, paper, bright) in sorted(cells.items(), key=lambda i: (i[0][1], i[0][0])):
        want_ink, want_paper = zx_class(ink, bright), zx_class(paper, bright)
        seen_ink, seen_paper = set(), set()
        for y in range(8):
            for x in range(8):
                sx = left + (8 * c + x) * k + k // 2
                sy = top + (8 * r + y) * k + k // 2
                # Even pixel lines hold 0x55, odd ones 0xAA: ink where x+y is odd.
                (seen_ink if (x + y) % 2 else seen_paper).add(classify(px[sx, sy][:3]))
        if seen_ink != {want_ink} or seen_paper != {want_paper}:
            problems.append(
                "cell column %d row %d: want ink %s, paper %s; ink pixels show %s, paper pixels %s"
                % (c, r, describe(want_ink), describe(want_paper),
                   "/".join(sorted(map(describe, seen_ink))),
                   "/".join(sorted(map(describe, seen_paper)))))
    return problems or None


def is_boot_screen(img):
    # OpenSE's start-up message: black text on white paper, white border.
    colours = {classify(c) for _, c in img.convert("RGB").getcolors(1 << 16)}
    return classify(img.getpixel((0, 0))) == (1, 1, 1) and colours == {(0, 0, 0), (1, 1, 1)}


class Session:
    def __init__(self, work):
        self.work = work
        self.procs = []
        self.env = None
        self.name = "tape"

    @property
    def log(self):
        return os.path.join(self.work, "fuse-%s.log" % self.name)

    @property
    def screenshot(self):
        return os.path.join(self.work, "screen-%s.png" % self.name)

    def start_x(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, "xvfb.log"), "w"))
        self.procs.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            display = f.readline().strip()
        if not display:
            fail("Xvfb did not start (see %s/xvfb.log)" % self.work)
        home = os.path.join(self.work, "home")  # no user .fuserc read or written
        os.makedirs(home, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=":" + display, HOME=home, SDL_VIDEODRIVER="x11")

    def run(self, *cmd, timeout=20):
        return subprocess.run(cmd, env=self.env, check=True, timeout=timeout,
                              capture_output=True, text=True).stdout

    def start_fuse(self, fuse, rom, tape, options):
        log = open(self.log, "w")
        proc = subprocess.Popen(
            [fuse, "--machine", "48", "--rom-48", rom, "--tape", tape, "--no-sound",
             "--no-statusbar", "--no-confirm-actions", "--no-autosave-settings",
             "--graphics-filter", "normal"] + options,
            env=self.env, stdout=log, stderr=subprocess.STDOUT)
        self.procs.append(proc)
        try:
            window = self.run("xdotool", "search", "--sync", "--name", "^Fuse").split()[0]
        except subprocess.TimeoutExpired:
            fail("no Fuse window appeared (see %s)" % self.log)
        return proc, window

    def shot(self, window):
        path = self.screenshot
        try:
            self.run("import", "-window", window, "png:" + path)
        except subprocess.CalledProcessError:
            return None  # the window may not be mapped yet
        with Image.open(path) as img:
            return img.convert("RGB")

    def type_keys(self, window):
        self.run("xdotool", "windowfocus", "--sync", window)
        cmd = ["xdotool"]
        for chord in KEYS:
            for k in chord:
                cmd += ["keydown", k, "sleep", "0.06"]
            cmd += ["sleep", "0.1"]
            for k in reversed(chord):
                cmd += ["keyup", k, "sleep", "0.06"]
            cmd += ["sleep", "0.1"]
        self.run(*cmd)

    def stop(self, proc):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def close(self):
        for proc in reversed(self.procs):
            self.stop(proc)


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while True:
        result = predicate()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(0.25)


# How each tape is offered to Fuse. Without traps the ROM reads the sound
# edge by edge; fast loading (on by default) runs the emulation flat out while
# the tape plays.
TAPES = [("tap", []), ("tzx", []), ("wav", ["--no-traps", "--fastload"])]


def load(session, fuse, rom, tape, options, cells):
    """Loads one tape and returns the seconds from LOAD "" to the picture."""
    shot = session.screenshot
    # Keys typed into a window that is still settling can be lost; that
    # shows as the BASIC screen staying up, and earns a restart.
    for attempt in range(1, 4):
        proc, window = session.start_fuse(fuse, rom, tape, options)
        if not wait_for(lambda: (img := session.shot(window)) and is_boot_screen(img), 20):
            fail("Fuse never showed the OpenSE start-up screen (see %s)" % shot)
        session.type_keys(window)
        typed = time.monotonic()
        problems = None
        while True:
            img = session.shot(window)
            problems = check(img, cells) if img else ["no screenshot of the Fuse window"]
            waited = time.monotonic() - typed
            if problems is None:
                session.stop(proc)
                return waited, attempt
            if proc.poll() is not None:
                fail("Fuse exited with status %d (see %s)" % (proc.returncode, session.log))
            if (waited > 10 and img and is_boot_screen(img)) or waited > 60:
                break
            time.sleep(0.25)
        if waited > 60:
            shown = "\n  ".join(problems[:20])
            more = "" if len(problems) <= 20 else "\n  ... and %d more" % (len(problems) - 20)
            fail("the loaded %s does not show the picture (%d problems; screenshot %s):\n  %s%s"
                 % (os.path.basename(tape), len(problems), shot, shown, more))
        print("%s attempt %d: still at the BASIC screen 10 s after LOAD \"\"; restarting Fuse"
              % (os.path.basename(tape), attempt), flush=True)
        session.stop(proc)
    fail("still at the BASIC screen after 3 tries: the keys never reached Fuse or %s "
         "did not load (screenshot %s)" % (os.path.basename(tape), shot))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True, help="make_test_tape")
    ap.add_argument("--rom", required=True, help="OpenSE BASIC 48K ROM")
    ap.add_argument("--work", required=True, help="scratch directory")
    ap.add_argument("--only", choices=[kind for kind, _ in TAPES], action="append",
                    help="load only these tape formats (default: all)")
    args = ap.parse_args()

    for program in ("Xvfb", "xdotool", "import"):
        if not shutil.which(program):
            fail("%s is not installed" % program)
    fuse = shutil.which("fuse-sdl") or shutil.which("fuse")
    if not fuse:
        fail("Fuse is not installed")
    if not os.path.isfile(args.rom):
        fail("ROM %s not found" % args.rom)

    os.makedirs(args.work, exist_ok=True)
    tapes = [(kind, options) for kind, options in TAPES if not args.only or kind in args.only]
    expected = os.path.join(args.work, "test.expected")
    paths = {kind: os.path.join(args.work, "test." + kind) for kind, _ in tapes}
    subprocess.run([args.tool, expected] + list(paths.values()), check=True)
    cells = read_expected(expected)

    session = Session(args.work)
    try:
        session.start_x()
        for kind, options in tapes:
            session.name = kind
            seconds, attempt = load(session, fuse, args.rom, paths[kind], options, cells)
            print("%s: all 768 cells match %.1f s after LOAD \"\" (attempt %d)"
                  % (os.path.basename(paths[kind]), seconds, attempt), flush=True)
        return 0
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
