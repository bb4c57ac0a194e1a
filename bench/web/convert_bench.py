#!/usr/bin/env python3
"""The converter page's figures in headless Chromium: the memory the
browser holds with 1000 small files converted and shown in the list (the
proportional set size of all its processes, against the same browser with
the page loaded and nothing converted), and the time to convert one
4000 x 3000 JPEG on the page against quorvane-convert on the command line
for the same file. Usage: convert_bench.py SITE QUORVANE_CONVERT [FILES]"""
import os
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent.parent / "tests" / "web"))
import webtest  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

site = pathlib.Path(sys.argv[1]).resolve()
linux = sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000


def browser_pss(driver, only=""):
    """Bytes of the proportional set size of chromedriver's browser and its
    children (those whose command line holds `only`)."""
    root = driver.service.process.pid
    parents = {}
    for status in pathlib.Path("/proc").glob("[0-9]*/status"):
        try:
            fields = dict(line.split(":\t", 1) for line in status.read_text().splitlines()
                          if ":\t" in line)
            parents[int(fields["Pid"])] = int(fields["PPid"])
        except (OSError, KeyError, ValueError):
            pass
    total = 0
    for pid in parents:
        ancestor = parents.get(pid)
        while ancestor and ancestor != root:
            ancestor = parents.get(ancestor)
        if ancestor != root:
            continue
        try:
            if only not in pathlib.Path("/proc/%d/cmdline" % pid).read_bytes().decode(errors="replace"):
                continue
        except OSError:
            continue
        try:
            for line in pathlib.Path("/proc/%d/smaps_rollup" % pid).read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1]) * 1024
        except OSError:
            pass
    return total


def wait(driver, script, timeout):
    deadline = time.monotonic() + timeout
    while not driver.execute_script("return !!(" + script + ")"):
        if time.monotonic() > deadline:
            raise SystemExit("timed out: " + script)
        time.sleep(0.05)


with tempfile.TemporaryDirectory() as work:
    rng = random.Random(53)
    paths = []
    for n in range(count):
        image = Image.new("RGB", (64, 48))
        image.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256))
                       for _ in range(64 * 48)])
        paths.append(os.path.join(work, "small%04d.png" % n))
        image.save(paths[-1])
    photo = os.path.join(work, "photo.jpg")
    big = Image.new("RGB", (4000, 3000), (40, 90, 150))
    draw = ImageDraw.Draw(big)
    for i in range(60):
        draw.ellipse((rng.randrange(4000), rng.randrange(3000), rng.randrange(4000),
                      rng.randrange(3000)), fill=(rng.randrange(256), rng.randrange(256),
                                                  rng.randrange(256)))
    big.save(photo, quality=90)

    server = webtest.Server(site)
    driver = webtest.start_browser(work, os.path.join(work, "profile"), "chromium")
    try:
        driver.get(server.url + "convert.html")
        wait(driver, "document.body.dataset.ready", 60)
        time.sleep(1)
        idle, idle_tab = browser_pss(driver), browser_pss(driver, "--type=renderer")
        driver.find_element(By.ID, "files").send_keys("\n".join(paths))
        started = time.monotonic()
        driver.find_element(By.ID, "convert").click()
        wait(driver, "document.body.dataset.converted !== undefined", 1800)
        seconds = time.monotonic() - started
        done = driver.execute_script(
            "return document.querySelectorAll('#results li[data-state=done]').length")
        # Every result scrolled through once, as someone looking at them would.
        driver.execute_script("""
            var items = document.querySelectorAll('#results li'), i = 0;
            window.scrolled = false;
            (function step() {
              if (i >= items.length) { window.scrolled = true; return; }
              items[i].scrollIntoView(); i += 5; setTimeout(step, 0);
            })();""")
        wait(driver, "window.scrolled", 600)
        time.sleep(2)
        held, tab = browser_pss(driver), browser_pss(driver, "--type=renderer")
        print("converter page: %d small files converted in %.1f s; the tab holds %.0f MB (%.0f MB "
              "idle), the whole browser %.0f MB (%.0f MB idle)" % (
                  done, seconds, tab / 1e6, idle_tab / 1e6, held / 1e6, idle / 1e6))

        def page_once():
            driver.execute_script("document.getElementById('clear').click();"
                                  "delete document.body.dataset.converted;")
            driver.find_element(By.ID, "files").send_keys(photo)
            driver.find_element(By.ID, "convert").click()
            wait(driver, "document.body.dataset.converted !== undefined", 120)
            return driver.execute_script(
                "var e = performance.getEntriesByType('measure').filter(function (m) {"
                " return m.name === 'quorvane-convert'; }); return e.length ? e[e.length - 1].duration : null;")
        page = [page_once() for _ in range(5)]
    finally:
        driver.quit()
        server.stop()

    def command_once():
        started = time.monotonic()
        subprocess.run([linux, photo, os.path.join(work, "out.53c")], check=True,
                       capture_output=True)
        return (time.monotonic() - started) * 1000
    command = [command_once() for _ in range(5)]
    if None in page:
        print("converter page: no 'quorvane-convert' measure on the page")
    else:
        p, c = statistics.median(page), statistics.median(command)
        print("converter page: a 4000x3000 JPEG in %.0f ms on the page, %.0f ms on the command "
              "line (%.2fx)" % (p, c, p / c))
