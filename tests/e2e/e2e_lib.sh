# Shared by the end-to-end scripts: start the real program on the X display
# of xvfb-run, find its window, read pixels of screenshots, end it.
# Positions are in window coordinates unless named otherwise.
set -euo pipefail

E2E_WORK=$(mktemp -d)
APP_PID=""
cleanup() {
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then kill "$APP_PID" 2>/dev/null || true; fi
  rm -rf "$E2E_WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -f "$E2E_WORK/shot.png" ] && [ -n "${E2E_KEEP_SHOT:-}" ]; then cp "$E2E_WORK/shot.png" "$E2E_KEEP_SHOT"; fi
  exit 1
}

# Starts the program (any further arguments are passed on) with its current
# folder in the scratch folder and waits for its window: sets WID, WIN_X,
# WIN_Y (outer position on the screen).
start_app() {
  local app
  app=$(realpath "$1")
  shift
  # Keep the pointer off the canvas so nothing moves the cursor box.
  xdotool mousemove --sync 0 0
  (cd "$E2E_WORK" && exec "$app" "$@") &
  APP_PID=$!
  WID=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quorvane$' | head -1) ||
    fail "no Quorvane window appeared"
  [ -n "$WID" ] || fail "no Quorvane window appeared"
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  WIN_X=$X
  WIN_Y=$Y
  [ "$WIDTH" = 640 ] && [ "$HEIGHT" = 480 ] || fail "window is ${WIDTH}x${HEIGHT}, not 640x480"
}

# Screenshot of the screen, cut to the window, as raw RGB in $E2E_WORK/win.rgb.
shoot() {
  import -window root "$E2E_WORK/shot.png"
  convert "$E2E_WORK/shot.png" -crop "640x480+${WIN_X}+${WIN_Y}" +repage -depth 8 "rgb:$E2E_WORK/win.rgb"
}

# "r g b" of window pixel (x, y) in the last screenshot.
pixel() {
  od -An -tu1 -j $(( ($2 * 640 + $1) * 3 )) -N3 "$E2E_WORK/win.rgb" | xargs
}

# Top of the central area (the menu bar's height): the first row of the
# canvas's left column that is white, the cursor box of cell (0, 0).
find_canvas_top() {
  local y
  for y in $(seq 0 80); do
    if [ "$(pixel 30 "$y")" = "255 255 255" ] && [ "$(pixel 45 "$y")" = "255 255 255" ] &&
      [ "$(pixel 38 $((y + 8)))" = "0 0 0" ]; then
      CANVAS_TOP=$y
      return 0
    fi
  done
  return 1
}

# Retakes the screenshot until the check function passes, for up to 10 s.
shoot_until() {
  local check=$1 i
  for i in $(seq 1 50); do
    shoot
    if "$check" 2>/dev/null; then return 0; fi
    sleep 0.2
  done
  "$check" || true
  return 1
}

# Window position of the centre of canvas cell (column, row).
cell_x() { echo $(( 30 + 16 * $1 + 8 )); }
cell_y() { echo $(( CANVAS_TOP + 16 * $1 + 8 )); }
# Window position of the centre of swatch s (1-72).
swatch_x() { echo $(( (($1 - 1) % 36) * 17 + 8 )); }
swatch_y() { echo $(( CANVAS_TOP + (($1 - 1) / 36) * 17 + 385 + 8 )); }

# Centres of the tool strip's icons, top to bottom: the runs of rows in the
# strip's middle columns that differ from the background.
find_tool_buttons() {
  local background
  background=$(pixel 2 $((CANVAS_TOP + 200)))
  TOOL_Y=()
  local y run_start=-1 c
  for y in $(seq "$CANVAS_TOP" $((CANVAS_TOP + 200))); do
    local ink=0
    for c in 12 14 16; do
      [ "$(pixel "$c" "$y")" != "$background" ] && ink=1
    done
    if [ $ink = 1 ] && [ $run_start -lt 0 ]; then run_start=$y; fi
    if [ $ink = 0 ] && [ $run_start -ge 0 ]; then
      TOOL_Y+=($(( (run_start + y - 1) / 2 )))
      run_start=-1
    fi
  done
  [ ${#TOOL_Y[@]} = 5 ] || fail "expected 5 tool icons, found ${#TOOL_Y[@]} (${TOOL_Y[*]:-})"
}

# Clicks at a window position.
click_at() {
  xdotool mousemove --sync $((WIN_X + $1)) $((WIN_Y + $2)) click 1
}

# Presses Escape in the window and checks that the program ends with code 0.
escape_ends_with_zero() {
  xdotool windowfocus --sync "$WID" 2>/dev/null || true
  xdotool key --clearmodifiers Escape
  local i
  for i in $(seq 1 100); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$APP_PID" 2>/dev/null && fail "still running 10 s after Escape"
  local code=0
  wait "$APP_PID" || code=$?
  APP_PID=""
  [ "$code" = 0 ] || fail "exit code $code after Escape"
}
