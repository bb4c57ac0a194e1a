"""HEIC photos in parallel: 8 copies of one 12-megapixel HEIC (4032 x 3024,
8-bit 4:2:0, as phones write them) converted on one thread and on eight, and
the same photos as PNG on one thread for scale. Each HEIC is reserved by its
stated size, so that several decode at once within the batch's memory
budget; the peak RSS of the eight-thread batch is reported beside it.

Usage: heif_batch.py QUORVANE_CONVERT  (exit 1 when a goal is missed)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

COPIES = 8
SPEED_UP_GOAL = 3.0
BUDGET_MIB = 512


def photo(path):
    # Gradients with a little texture: a few MB of HEVC, like a phone's.
    ramp = Image.linear_gradient("L")
    channels = [ramp.resize((4032, 3024)), ramp.rotate(90).resize((4032, 3024)),
                Image.effect_noise((4032, 3024), 40)]
    Image.merge("RGB", channels).save(path)


def run(binary, out, names, jobs):
    start = time.monotonic()
    child = subprocess.Popen([binary, "-j", str(jobs), "--to", "53c", "--out-dir", out, *names])
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench: the batch failed (status {status})")
    return seconds, usage.ru_maxrss / 1024  # KiB on Linux


def main():
    if sys.argv[1] == "--make":
        photo(sys.argv[2])
        return 0
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="quorvane-bench-heif-")
    try:
        png = os.path.join(work, "photo.png")
        # Made in another process, so that Pillow's images count in no peak.
        subprocess.run([sys.executable, __file__, "--make", png], check=True)
        heic = os.path.join(work, "photo0.heic")
        subprocess.run(["heif-enc", "-q", "80", "-o", heic, png], check=True,
                       stdout=subprocess.DEVNULL)
        heics, pngs = [], []
        for i in range(COPIES):
            heics.append(os.path.join(work, f"photo{i}.heic"))
            pngs.append(os.path.join(work, f"photo{i}.png"))
            if i:
                shutil.copy(heic, heics[-1])
                shutil.copy(png, pngs[-1])
        os.rename(png, pngs[0])
        out = os.path.join(work, "out")
        os.mkdir(out)
        one, _ = min(run(binary, out, heics, 1) for _ in range(2))
        eight, peak = min(run(binary, out, heics, 8) for _ in range(2))
        as_png, _ = min(run(binary, out, pngs, 1) for _ in range(2))
        speed_up = one / eight
        print(f"{COPIES} HEIC photos of 4032x3024 ({os.path.getsize(heic) // 1024} KB each): "
              f"{one:.2f} s at -j 1, {eight:.2f} s at -j 8 (peak RSS {peak:.0f} MiB); "
              f"as PNG {as_png:.2f} s at -j 1")
        ok = speed_up >= SPEED_UP_GOAL
        print(f"goal {'HEIC batch -j 8 against -j 1':40} {speed_up:5.2f} >= {SPEED_UP_GOAL}  "
              f"{'holds' if ok else 'MISSED'}")
        within = peak < BUDGET_MIB + 64  # the budget, and the program itself
        print(f"goal {'HEIC batch peak RSS':40} {peak:5.0f} <  {BUDGET_MIB} + 64 MiB  "
              f"{'holds' if within else 'MISSED'}")
        return 0 if ok and within else 1
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
