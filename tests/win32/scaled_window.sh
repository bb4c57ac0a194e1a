#!/usr/bin/env bash
# The Windows editor at 200 % (192 dpi) under Wine, on two screens: on
# 1280 x 1024 its 2 x 2 window would not fit, so it opens at 1 x 1 pixels,
# centred; on 2560 x 1600 it opens at 2 x 2, centred. Either way the whole
# window is on the screen.
# Usage: scaled_window.sh QUORVANE_EXE PREFIX (it runs xvfb-run itself; the
# prefix, set to 192 dpi, is made if missing).
set -euo pipefail

if [ "${1:-}" = --measure ]; then  # on the display xvfb-run made: X Y WIDTH HEIGHT
  wineserver -k 2>/dev/null || true
  wine "$2" >/dev/null 2>&1 &
  app=$!
  wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Quorvane$' | head -1)
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  echo "$X $Y $WIDTH $HEIGHT"
  xdotool windowfocus --sync "$wid" key Escape
  for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill "$app" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  exit 0
fi

exe=$(realpath "$1")
export WINEPREFIX=$(realpath -m "$2") WINEDEBUG=-all LC_ALL=C.UTF-8
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.quorvane-192dpi" ]; then
    wineboot --init </dev/null >/dev/null 2>&1 || true
    timeout 60 wineserver -w || true
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1
    # Without a window manager every window Wine manages waits 2 s when it closes.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    timeout 60 wineserver -w || true
    touch "$WINEPREFIX/.quorvane-192dpi"
  fi
) 9>"$WINEPREFIX.lock"

failed=0
check() {  # screen-width screen-height scale
  local sw=$1 sh=$2 scale=$3 x y w h
  read -r x y w h < <(xvfb-run -a -s "-screen 0 ${sw}x${sh}x24" bash "$0" --measure "$exe")
  echo "${sw}x$sh: window ${w}x$h at $x,$y"
  if [ $((x)) -lt 0 ] || [ $((y)) -lt 0 ] || [ $((x + w)) -gt "$sw" ] || [ $((y + h)) -gt "$sh" ]; then
    echo "FAIL: ${sw}x$sh: the window reaches off the screen"; failed=1
  fi
  if [ "$x" != $(((sw - w) / 2)) ] || [ "$y" != $(((sh - h) / 2)) ]; then
    echo "FAIL: ${sw}x$sh: the window is not centred"; failed=1
  fi
  # The client area is 640 x 480 layout pixels; the frame adds less than one.
  if [ $((w / 640)) != "$scale" ]; then
    echo "FAIL: ${sw}x$sh: ${w} px wide, not at $scale x $scale pixels"; failed=1
  fi
}
check 1280 1024 1
check 2560 1600 2
[ $failed = 0 ] && echo PASS
exit $failed
