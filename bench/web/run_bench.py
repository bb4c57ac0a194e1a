#!/usr/bin/env python3
"""The web editor's figures in the browser $QUORVANE_WEB_ENGINE names
(tests/web/webtest.py; Chromium unless told): start-up (navigation to the
'quorvane-ready' mark), the bytes the page loads, and a Pen move and a
Line-preview move as ratios to a memcpy of the canvas bytes in the same wasm
run (bench.js), measured with the benchmark's build of the editor
(bench-page/quorvane.js beside the site), which carries that baseline.
Usage: run_bench.py SITE [REPETITIONS]"""
import os
import pathlib
import shutil
import statistics
import sys
import tempfile
import time

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent.parent / "tests" / "web"))
import webtest  # noqa: E402

site = pathlib.Path(sys.argv[1]).resolve()
repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 15
bench_js = site.parent / "bench-page" / "quorvane.js"
if not bench_js.exists():
    sys.exit(f"web: no {bench_js} (the web build makes it)")
with tempfile.TemporaryDirectory() as work:
    bench_site = pathlib.Path(work) / "site"
    shutil.copytree(site, bench_site)
    shutil.copy(bench_js, bench_site / "quorvane.js")
    server = webtest.Server(bench_site)
    driver = webtest.start_browser(work, os.path.join(work, "profile"))
    try:
        ready = []
        for _ in range(5):
            driver.get(server.url + "index.html")
            # Asked again and again: a loop in the page would hold up the
            # start it waits for where the driver's script shares its thread.
            deadline = time.monotonic() + 20
            mark = None
            while mark is None and time.monotonic() < deadline:
                mark = driver.execute_script(
                    "var m = performance.getEntriesByName('quorvane-ready')[0];"
                    "return m ? m.startTime : null;")
                if mark is None:
                    time.sleep(0.005)
            if mark is None:
                sys.exit("web (%s): the page never became ready" % webtest.ENGINE)
            ready.append(mark)
        size = driver.execute_script(
            "var n = performance.getEntriesByType('navigation')[0].decodedBodySize;"
            "performance.getEntriesByType('resource').forEach(function (e) {"
            " n += e.decodedBodySize; }); return n;")
        script = (here / "bench.js").read_text()
        best = driver.execute_script("return (" + script + ")(2000, arguments[0]);", repetitions)
    finally:
        driver.quit()
        server.stop()

engine = webtest.ENGINE
print("web (%s): start-up %.0f ms (median of %d loads, to 'quorvane-ready'), page %d bytes (%.2f MiB)"
      % (engine, statistics.median(ready), len(ready), size, size / 2**20))
print("web (%s): memcpy of the canvas bytes %.0f ns (baseline)" % (engine, best["memcpy"]))
status = 0
for name, key in [("Pen move (ZX, grid)", "pen"), ("Line-preview move (ZX, grid)", "line")]:
    ratio = best[key] / best["memcpy"]
    print("web (%s): %-30s %8.0f ns  %.2fx memcpy%s" % (engine, name, best[key], ratio,
                                                   "" if ratio <= 1.0 else "  (goal 1.0x missed)"))
    status |= ratio > 1.0
sys.exit(status if os.environ.get("BENCH_CHECK") == "1" else 0)
