#!/usr/bin/env bash
# Start-up of the real program on a private Xvfb display: the time from exec
# to its window being shown (median of RUNS runs, default 9) and its resident
# memory once shown (VmRSS and peak VmHWM from /proc). Builds Release into
# ./build-bench (or $BUILD_DIR); APP=path measures that executable instead
# (an installed one, say). With STRACE=1 one more run is traced and the files
# it opens and the folders it lists are summed up. LAUNCHER=wine with
# APP=path/to/quorvane.exe measures the Windows build under Wine (in
# $WINEPREFIX; the first run also starts the Wine server).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-bench}
runs=${RUNS:-9}

if [ -n "${APP:-}" ]; then
  app=$(realpath "$APP")
else
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build_dir" -j "$(nproc)" --target quorvane >/dev/null
  app=$(realpath "$build_dir/src/app/quorvane")
fi

display=""
for n in $(seq 90 150); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=":$n"
    break
  fi
done
[ -n "$display" ] || { echo "measure-startup: no free X display" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 200); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.05
done
xdpyinfo >/dev/null 2>&1 || { echo "measure-startup: Xvfb did not start" >&2; exit 1; }

now_us() { echo $(( ${EPOCHREALTIME/./} )); }

# Starts the program (through "$@" as a prefix, if any) and waits until its
# window is mapped: polled every few milliseconds, since xdotool's own --sync
# polls only twice a second. Sets shown_us to the microseconds it took.
shown_us=0
start_and_wait() {
  local start
  start=$(now_us)
  (cd "$work" && exec "$@" ${LAUNCHER:-} "$app") >>"$work/app.log" 2>&1 &
  app_pid=$!
  until xdotool search --onlyvisible --name '^Quorvane$' >/dev/null 2>&1; do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      echo "measure-startup: the program ended before showing its window" >&2
      exit 1
    fi
    if [ $(( $(now_us) - start )) -gt 30000000 ]; then
      echo "measure-startup: no window after 30 s" >&2
      exit 1
    fi
    sleep 0.002
  done
  shown_us=$(( $(now_us) - start ))
}

# Ends the program; under strace the program itself is ended, and strace
# follows it out.
stop_app() {
  local child
  for child in $(pgrep -P "$app_pid" || true); do kill "$child" 2>/dev/null || true; done
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

times=()
rss=()
hwm=()
for run in $(seq "$runs"); do
  start_and_wait
  us=$shown_us
  sleep 0.5  # the first frame and whatever follows it settle
  rss+=("$(awk '/^VmRSS/ {print $2}' "/proc/$app_pid/status")")
  hwm+=("$(awk '/^VmHWM/ {print $2}' "/proc/$app_pid/status")")
  stop_app
  times+=("$us")
  printf 'run %2d: shown after %6.1f ms, VmRSS %6d KiB, VmHWM %6d KiB\n' "$run" \
    "$(echo "$us / 1000" | bc -l)" "${rss[-1]}" "${hwm[-1]}"
done

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
printf 'median of %d: shown after %.1f ms, VmRSS %d KiB, VmHWM %d KiB\n' "$runs" \
  "$(echo "$(median "${times[@]}") / 1000" | bc -l)" "$(median "${rss[@]}")" "$(median "${hwm[@]}")"

if [ "${STRACE:-0}" = 1 ]; then
  trace="$work/strace.txt"
  start_and_wait strace -f -y -qq -o "$trace" \
    -e trace=open,openat,stat,lstat,newfstatat,statx,access,faccessat2,readlink,getdents64
  sleep 0.5
  stop_app
  echo "traced start-up (until the window is shown, and half a second):"
  printf '  %5d files opened\n' "$(grep -cE 'open(at)?\(.*= [0-9]+<' "$trace" || true)"
  printf '  %5d failed opens and look-ups\n' "$(grep -cE '= -1 ENOENT' "$trace" || true)"
  printf '  %5d stat-like calls\n' "$(grep -cE '(stat|statx|access|faccessat2)\(' "$trace" || true)"
  echo "  folders listed:"
  grep -oE 'getdents64\([0-9]+<[^>]*>' "$trace" | sed -E 's/.*<(.*)>/\1/' | sort | uniq -c |
    sort -rn | sed 's/^/    /' | head -20
  echo "  files opened, by folder:"
  grep -oE 'open(at)?\(.*= [0-9]+<[^>]*>' "$trace" | sed -E 's/.*<(.*)>/\1/' |
    xargs -r -n1 dirname | sort | uniq -c | sort -rn | sed 's/^/    /' | head -20
fi
