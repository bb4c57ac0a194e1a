#!/usr/bin/env bash
# The Windows editor under Wine at 96, 120, 144, 168 and 192 dpi (LogPixels),
# on 1280 x 1024 and 1920 x 1080 screens, and at 192 dpi on 2560 x 1600:
# the whole window on the screen and centred; 1 x 1 device pixels a layout
# pixel below 192 dpi and where a 2 x 2 window would not fit (192 dpi on
# 1280 x 1024), else 2 x 2; and in a screenshot both swatch rows whole and
# the status bar below them (check_window_shot.py), though the menu bar and
# the status bar grow with the system font while the layout keeps its scale.
# Usage: scaled_window.sh QUORVANE_EXE PREFIX PALETTE.cpp [SHOTS-DIR] (it
# runs xvfb-run itself; the prefix is made if missing; the screenshots are
# kept in SHOTS-DIR, beside the prefix by default).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --measure ]; then  # on the display xvfb-run made: X Y WIDTH HEIGHT
  wineserver -k 2>/dev/null || true
  wine "$2" >/dev/null 2>&1 &
  app=$!
  wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Quorvane$' | head -1)
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  import -window root "$3"
  echo "$X $Y $WIDTH $HEIGHT"
  xdotool windowfocus --sync "$wid" key Escape
  for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill "$app" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  exit 0
fi

exe=$(realpath "$1")
palette=$(realpath "$3")
export WINEPREFIX=$(realpath -m "$2") WINEDEBUG=-all LC_ALL=C.UTF-8
shots=$(realpath -m "${4:-$WINEPREFIX-shots}")
mkdir -p "$(dirname "$WINEPREFIX")" "$shots"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.quorvane-scaled" ]; then
    wineboot --init </dev/null >/dev/null 2>&1 || true
    timeout 60 wineserver -w || true
    # Without a window manager every window Wine manages waits 2 s when it closes.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    timeout 60 wineserver -w || true
    touch "$WINEPREFIX/.quorvane-scaled"
  fi
) 9>"$WINEPREFIX.lock"

# LogPixels, saved by a Wine server of its own: one still ending after the
# last run would take the change down with it.
set_dpi() {  # dpi
  local attempt
  for attempt in 1 2 3; do
    timeout 60 wineserver -w || true
    if wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
      >/dev/null 2>&1; then
      timeout 60 wineserver -w || true
      grep -qi "^\"LogPixels\"=dword:$(printf %08x "$1")" "$WINEPREFIX/user.reg" && return 0
    fi
  done
  echo "FAIL: LogPixels could not be set to $1"
  exit 1
}

failed=0
check() {  # dpi screen-width screen-height scale
  local dpi=$1 sw=$2 sh=$3 scale=$4 x y w h shot
  shot=$shots/${dpi}dpi-${sw}x$sh.png
  set_dpi "$dpi"
  read -r x y w h < <(xvfb-run -a -s "-screen 0 ${sw}x${sh}x24" bash "$0" --measure "$exe" "$shot")
  echo "$dpi dpi, ${sw}x$sh: window ${w}x$h at $x,$y"
  if [ $((x)) -lt 0 ] || [ $((y)) -lt 0 ] || [ $((x + w)) -gt "$sw" ] || [ $((y + h)) -gt "$sh" ]; then
    echo "FAIL: $dpi dpi, ${sw}x$sh: the window reaches off the screen"; failed=1
  fi
  if [ "$x" != $(((sw - w) / 2)) ] || [ "$y" != $(((sh - h) / 2)) ]; then
    echo "FAIL: $dpi dpi, ${sw}x$sh: the window is not centred"; failed=1
  fi
  # The client area is 640 layout pixels wide; the frame adds less than one.
  if [ $((w / 640)) != "$scale" ]; then
    echo "FAIL: $dpi dpi, ${sw}x$sh: ${w} px wide, not at $scale x $scale pixels"; failed=1
  fi
  /usr/bin/python3 "$here/check_window_shot.py" "$shot" "$scale" "$x" "$y" "$w" "$h" "$palette" ||
    { echo "FAIL: $dpi dpi, ${sw}x$sh: see $shot"; failed=1; }
}
for dpi in 96 120 144 168; do
  check $dpi 1280 1024 1
  check $dpi 1920 1080 1
done
check 192 1280 1024 1
check 192 1920 1080 2
check 192 2560 1600 2
[ $failed = 0 ] && echo PASS
exit $failed
