#!/usr/bin/env bash
# Builds the benchmarks (Release, ./build-bench or $BUILD_DIR), runs them and
# prints every figure as a ratio to the memcpy baseline of the same run.
# Figures are the minimum over repetitions (REPETITIONS, default 15), run
# interleaved so that drift hits the baseline and the rest alike. Extra
# arguments go to the benchmark executable (e.g. --benchmark_filter=Render).
# With BENCH_CHECK=1 the exit status is 1 when a speed goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-bench}
repetitions=${REPETITIONS:-15}

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target quorvane_bench >/dev/null

json=$(mktemp)
log=$(mktemp)
trap 'rm -f "$json" "$log"' EXIT
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build_dir/bench/quorvane_bench" \
  --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.05 \
  --benchmark_format=json --benchmark_out_format=json --benchmark_out="$json" \
  "$@" >/dev/null 2>"$log" || { cat "$log" >&2; exit 1; }

python3 - "$json" <<'PY'
import json, os, sys

with open(sys.argv[1]) as f:
    report = json.load(f)

best = {}
order = {}
for run in report["benchmarks"]:
    if run.get("run_type") != "iteration":
        continue
    name = run["run_name"]
    order[name] = (run["family_index"], run["per_family_instance_index"])
    ns = run["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run["time_unit"]]
    best[name] = min(best.get(name, ns), ns)

base = best.get("BM_Baseline_Memcpy")
if not base:
    sys.exit("bench: the memcpy baseline did not run (filter it in)")

def duration(ns):
    for unit, scale in (("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:9.1f} {unit}"
    return f"{ns:9.1f} ns"

print(f"{'benchmark':40} {'min time':>12} {'x memcpy':>9}")
for name, ns in sorted(best.items(), key=lambda item: order[item[0]]):
    print(f"{name:40} {duration(ns)} {ns / base:9.3g}")

goals = [("BM_RenderPicture/ZX", 2.0), ("BM_RenderPicture/53c", 1.5),
         ("BM_LinePreviewMove_ZX", 3.0)]
missed = 0
print()
for name, limit in goals:
    if name not in best:
        continue
    ratio = best[name] / base
    ok = ratio <= limit
    missed += not ok
    print(f"goal {name:34} {ratio:5.2f} <= {limit:.1f}  {'holds' if ok else 'MISSED'}")
# Goals against another benchmark of the same run rather than memcpy.
relative_goals = [("BM_Import_4000x3000/fs:0", "BM_DecodeJpeg_4000x3000", 1.0),
                  ("BM_Import_4000x3000/fs:1", "BM_DecodeJpeg_4000x3000", 1.0)]
for name, other, limit in relative_goals:
    if name not in best or other not in best:
        continue
    ratio = best[name] / best[other]
    ok = ratio < limit
    missed += not ok
    print(f"goal {name:34} {ratio:5.2f} <  {limit:.1f} x {other}  {'holds' if ok else 'MISSED'}")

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
