#!/usr/bin/env bash
# Builds the benchmarks (Release, ./build-bench or $BUILD_DIR), runs them and
# prints every figure as a ratio to the memcpy baseline of the same run.
# Figures are the minimum over repetitions (REPETITIONS, default 15), run
# interleaved so that drift hits the baseline and the rest alike. Extra
# arguments go to the benchmark executable (e.g. --benchmark_filter=Render).
# The Qt widget benchmarks run off screen; where xvfb-run is installed they
# run a second time on the xcb platform under Xvfb, reported beside the
# others and never held to a goal (there the X round trip of each paint is
# most of the time). With BENCH_CHECK=1 the exit status is 1 when a speed
# goal is missed. Last come the peak memory of a converter batch of large
# photos (bench/batch_memory.py), a batch of HEIC photos on one thread and
# on eight (bench/heif_batch.py), and the web editor's moves in headless
# Chromium and Firefox (bench/web), where a web build exists.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-bench}
repetitions=${REPETITIONS:-15}

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target quorvane_bench quorvane-convert >/dev/null

json=$(mktemp)
xcb_json=$(mktemp)
log=$(mktemp)
trap 'rm -f "$json" "$xcb_json" "$log"' EXIT
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build_dir/bench/quorvane_bench" \
  --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.05 \
  --benchmark_format=json --benchmark_out_format=json --benchmark_out="$json" \
  "$@" >/dev/null 2>"$log" || { cat "$log" >&2; exit 1; }

# The same moves on a real X server, with the baseline of that run.
if command -v xvfb-run >/dev/null && [ "${BENCH_XCB:-1}" = 1 ]; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$build_dir/bench/quorvane_bench" \
    --benchmark_filter='BM_Baseline_Memcpy|BM_QtCanvasMove' \
    --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.05 \
    --benchmark_format=json --benchmark_out_format=json --benchmark_out="$xcb_json" \
    "$@" >/dev/null 2>"$log" || { cat "$log" >&2; : >"$xcb_json"; }
fi

status=0
python3 - "$json" "$xcb_json" <<'PY' || status=$?
import json, os, sys

def minima(path, suffix=""):
    best, order = {}, {}
    try:
        with open(path) as f:
            report = json.load(f)
    except (OSError, ValueError):
        return best, order
    for run in report["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        name = run["run_name"] + suffix
        order[name] = (run["family_index"], run["per_family_instance_index"], suffix)
        ns = run["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run["time_unit"]]
        best[name] = min(best.get(name, ns), ns)
    return best, order

best, order = minima(sys.argv[1])
xcb_best, xcb_order = minima(sys.argv[2], " (xcb)")

base = best.get("BM_Baseline_Memcpy")
if not base:
    sys.exit("bench: the memcpy baseline did not run (filter it in)")

def duration(ns):
    for unit, scale in (("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:9.1f} {unit}"
    return f"{ns:9.1f} ns"

print(f"{'benchmark':46} {'min time':>12} {'x memcpy':>9}")
for name, ns in sorted(best.items(), key=lambda item: order[item[0]]):
    print(f"{name:46} {duration(ns)} {ns / base:9.3g}")
xcb_base = xcb_best.get("BM_Baseline_Memcpy (xcb)")
if xcb_base:
    print("\non xcb under Xvfb, against the baseline of that run (reported, no goal):")
    for name, ns in sorted(xcb_best.items(), key=lambda item: xcb_order[item[0]]):
        print(f"{name:46} {duration(ns)} {ns / xcb_base:9.3g}")

goals = [("BM_CanvasRenderer_Full/ZX", 2.0), ("BM_CanvasRenderer_Full/53c", 1.5),
         ("BM_LinePreviewMove_ZX", 3.0), ("BM_QtCanvasMove/Pen_ZX_grid", 1.0),
         ("BM_QtCanvasMove/LinePreview_ZX_grid", 1.0)]
missed = 0
print()
for name, limit in goals:
    if name not in best:
        continue
    ratio = best[name] / base
    ok = ratio <= limit
    missed += not ok
    print(f"goal {name:40} {ratio:5.2f} <= {limit:.1f}  {'holds' if ok else 'MISSED'}")
# Goals against another benchmark of the same run rather than memcpy.
relative_goals = [("BM_Import_4000x3000/fs:0", "BM_DecodeJpeg_4000x3000", 1.0),
                  ("BM_Import_4000x3000/fs:1", "BM_DecodeJpeg_4000x3000", 1.0),
                  ("BM_ConvertJpeg_4000x3000", "BM_ImageMagickRemap_4000x3000/iterations:2", 0.2)]
for name, other, limit in relative_goals:
    if name not in best or other not in best:
        continue
    ratio = best[name] / best[other]
    ok = ratio < limit
    missed += not ok
    print(f"goal {name:40} {ratio:5.2f} <  {limit:.1f} x {other}  {'holds' if ok else 'MISSED'}")

# The batch on one thread against every core.
batch = {name.split("/")[1]: ns for name, ns in best.items()
         if name.startswith("BM_Batch500_53cToPng/")}
if "threads:1" in batch and len(batch) > 1:
    threads = max(batch, key=lambda t: int(t.split(":")[1]))
    print(f"\nbatch of 500 .53c -> .png: {duration(batch['threads:1']).strip()} on one thread, "
          f"{duration(batch[threads]).strip()} on {threads.split(':')[1]}: "
          f"speed-up {batch['threads:1'] / batch[threads]:.1f}")
if os.environ.get("BENCH_CHECK") == "1" and missed:
    sys.exit(1)
PY

# A batch's peak memory, in a child of its own (BENCH_MEMORY=0 skips it).
if [ "${BENCH_MEMORY:-1}" = 1 ]; then
  echo
  pillow_python=$(command -v /usr/bin/python3 || command -v python3)
  if ! "$pillow_python" bench/batch_memory.py "$build_dir/src/convert/quorvane-convert" &&
    [ "${BENCH_CHECK:-0}" = 1 ]; then
    status=1
  fi
fi
# HEIC photos on one thread and on eight (BENCH_HEIF=0 skips it; needs heif-enc).
if [ "${BENCH_HEIF:-1}" = 1 ]; then
  echo
  if command -v heif-enc >/dev/null; then
    if ! "${pillow_python:-/usr/bin/python3}" bench/heif_batch.py \
      "$build_dir/src/convert/quorvane-convert" && [ "${BENCH_CHECK:-0}" = 1 ]; then
      status=1
    fi
  else
    echo "heif: no heif-enc (libheif-examples); skipped"
  fi
fi
# The web editor in headless Chromium and Firefox, from the site
# scripts/build-web.sh built (BENCH_WEB=0 skips it; WEB_SITE picks another site).
web_site=${WEB_SITE:-build-web/cmake/site}
if [ "${BENCH_WEB:-1}" = 1 ]; then
  echo
  if [ -e "$web_site/index.html" ] && command -v chromedriver >/dev/null; then
    /usr/bin/python3 bench/web/run_bench.py "$web_site" "$repetitions" || status=1
    # Firefox beside it, where it is installed.
    if command -v firefox-esr >/dev/null; then
      QUORVANE_WEB_ENGINE=firefox /usr/bin/python3 bench/web/run_bench.py "$web_site" \
        "$repetitions" || status=1
    fi
    # The converter page: 1000 small files' memory, a large JPEG against the command line.
    /usr/bin/python3 bench/web/convert_bench.py "$web_site" "$build_dir/src/convert/quorvane-convert" ||
      status=1
  else
    echo "web: no site in $web_site (bash scripts/build-web.sh builds it) or no chromedriver; skipped"
  fi
fi
exit "$status"
