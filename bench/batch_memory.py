"""Peak memory of a converter batch: 15 copies of one large progressive CMYK
JPEG (8000 x 6000, the kind that holds every DCT coefficient while it
decodes) converted in a child, its peak RSS from wait4. The batch's decoded
bytes are budgeted, so the figure must not grow with the core count.

Usage: batch_memory.py QUORVANE_CONVERT  (exit 1 when the goal is missed)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

COPIES = 15
GOAL_MIB = 1024


def progressive_cmyk_jpeg(path):
    # Smooth ramps in each ink: a few hundred KB, and 48 Mpixels to decode.
    ramp = Image.linear_gradient("L")
    channels = [ramp.resize((8000, 6000)),
                ramp.rotate(90).resize((8000, 6000)),
                ramp.rotate(180).resize((8000, 6000)),
                ramp.rotate(270).resize((8000, 6000)).point(lambda v: v // 3)]
    Image.merge("CMYK", channels).save(path, "JPEG", quality=85, progressive=True)


def main():
    if sys.argv[1] == "--make":
        progressive_cmyk_jpeg(sys.argv[2])
        return 0
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="quorvane-bench-memory-")
    try:
        first = os.path.join(work, "photo00.jpg")
        # Made in another process: the batch's child starts as a fork of this
        # one, and its peak would count the images Pillow held.
        subprocess.run([sys.executable, __file__, "--make", first], check=True)
        names = [first]
        for i in range(1, COPIES):
            names.append(os.path.join(work, f"photo{i:02}.jpg"))
            shutil.copy(first, names[-1])
        os.mkdir(os.path.join(work, "out"))
        start = time.monotonic()
        child = subprocess.Popen([binary, "--to", "53c", "--out-dir", os.path.join(work, "out"),
                                  *names])
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.monotonic() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"bench: the batch failed (status {status})")
        peak_mib = usage.ru_maxrss / 1024  # KiB on Linux
        ok = peak_mib < GOAL_MIB
        print(f"batch of {COPIES} progressive CMYK 8000x6000 JPEGs "
              f"({os.path.getsize(first) // 1024} KB each) on {len(os.sched_getaffinity(0))} CPUs: "
              f"peak RSS {peak_mib:.0f} MiB in {seconds:.1f} s")
        print(f"goal {'batch peak RSS':40} {peak_mib:5.0f} <  {GOAL_MIB} MiB  "
              f"{'holds' if ok else 'MISSED'}")
        return 0 if ok else 1
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
