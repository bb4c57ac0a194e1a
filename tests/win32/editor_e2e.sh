#!/usr/bin/env bash
# The Windows editor under Wine on an X display, driven by xdotool: the
# window's size and place, the tool strip, the menus, their marks and access
# keys (Alt+F, then Escape, keeps it running), a Pen stroke and a Line, a
# save in each of the six formats through the real save dialog, and Escape
# ending it with 0; then a saved picture named on the command line opens. The saved bytes are compared with the
# Linux converter's for the picture those actions must give.
#
# Usage (under xvfb-run -a -s "-screen 0 1024x768x24"):
#   editor_e2e.sh QUORVANE_EXE LINUX_QUORVANE_CONVERT [WINEPREFIX]
# The prefix defaults to $WINEPREFIX, else "wine" beside the build's src/;
# it is made if missing.
source "$(dirname "$0")/../e2e/e2e_lib.sh"

exe=$(realpath "$1")
linux_convert=$(realpath "$2")
export WINEPREFIX=${3:-${WINEPREFIX:-$(dirname "$exe")/../../wine}} WINEDEBUG=-all LC_ALL=C.UTF-8
mkdir -p "$(dirname "$WINEPREFIX")"
export WINEPREFIX=$(realpath -m "$WINEPREFIX")
# Made once, under the lock cmake/wine-run.sh takes for the unit tests.
(
  flock 9
  if [ ! -f "$WINEPREFIX/.quorvane-ready" ]; then
    wineboot --init </dev/null >/dev/null 2>&1 || true
    timeout 60 wineserver -w || true
    touch "$WINEPREFIX/.quorvane-ready"
  fi
) 9>"$WINEPREFIX.lock"
# A Wine server still up from programs run without a display (the unit tests,
# the prefix's making) would keep serving a desktop no X display shows, and
# the window would never appear. ctest runs this test alone.
wineserver -k 2>/dev/null || true
# Without a window manager every window Wine manages waits 2 s when it closes.
if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  timeout 60 wineserver -w || true
fi

# --- start, window size and place -----------------------------------------
xdotool mousemove --sync 0 0
(cd "$E2E_WORK" && exec wine "$exe") >"$E2E_WORK/wine.log" 2>&1 &
APP_PID=$!
WID=$(timeout 60 xdotool search --sync --onlyvisible --name '^Quorvane$' | head -1) ||
  fail "no Quorvane window appeared"
eval "$(xdotool getwindowgeometry --shell "$WID")"
OUTER_X=$X OUTER_Y=$Y OUTER_W=$WIDTH OUTER_H=$HEIGHT
eval "$(xdotool getdisplaygeometry --shell)"
SCREEN_W=$WIDTH SCREEN_H=$HEIGHT

# Until the canvas is found, e2e_lib's window is the whole screen.
screen_pixel() {
  od -An -tu1 -j $(( ($2 * SCREEN_W + $1) * 3 )) -N3 "$E2E_WORK/screen.rgb" | xargs
}
shoot_screen() {
  import -window root "$E2E_WORK/screen.png"
  convert "$E2E_WORK/screen.png" -depth 8 "rgb:$E2E_WORK/screen.rgb"
}
# The frame: the canvas (black, at client (30, 0)) from its left and top
# edges, and the menu bar above it, one colour from the canvas up.
find_client() {
  local x y middle=$((OUTER_X + OUTER_W / 2)) row=$((OUTER_Y + OUTER_H / 2)) menu top=""
  CLIENT_X=""
  for x in $(seq "$OUTER_X" $((OUTER_X + 60))); do
    if [ "$(screen_pixel "$x" "$row")" = "0 0 0" ]; then CLIENT_X=$((x - 30)); break; fi
  done
  [ -n "$CLIENT_X" ] || return 1
  for y in $(seq "$OUTER_Y" $((OUTER_Y + 80))); do
    if [ "$(screen_pixel "$middle" "$y")" = "0 0 0" ]; then top=$y; break; fi
  done
  [ -n "$top" ] || return 1
  CANVAS_Y=$top
  menu=$(screen_pixel "$middle" $((top - 1)))
  MENU_Y=$((top - 1))
  while [ "$(screen_pixel "$middle" $((MENU_Y - 1)))" = "$menu" ]; do MENU_Y=$((MENU_Y - 1)); done
}
for _ in $(seq 50); do
  shoot_screen
  find_client && break
  sleep 0.2
done
find_client || fail "no canvas in the window"
border=$((CLIENT_X - OUTER_X))
# The outer size is a 640 x 480 client area's without the menu; the menu bar
# then takes its height out of the client area.
[ "$OUTER_W" = $((640 + 2 * border)) ] || fail "outer width $OUTER_W, frame $border: client not 640 wide"
[ "$OUTER_H" = $((MENU_Y - OUTER_Y + 480 + border)) ] ||
  fail "outer height $OUTER_H: not a 480-high client (menu bar included) below $((MENU_Y - OUTER_Y)) rows of frame"
[ "$OUTER_X" = $(( (SCREEN_W - OUTER_W) / 2 )) ] && [ "$OUTER_Y" = $(( (SCREEN_H - OUTER_H) / 2 )) ] ||
  fail "window at $OUTER_X,$OUTER_Y is not centred on the ${SCREEN_W}x$SCREEN_H screen"

# From here on e2e_lib's window is the client area with the menu bar above it.
WIN_X=$CLIENT_X
WIN_Y=$MENU_Y
# The canvas's top from the frame above, not from e2e_lib's search: Wine's
# menu bar is white like the cursor box.
CANVAS_TOP=$((CANVAS_Y - MENU_Y))
box_at_origin() {
  [ "$(pixel 30 "$CANVAS_TOP")" = "255 255 255" ] && [ "$(pixel 45 "$CANVAS_TOP")" = "255 255 255" ] &&
    [ "$(pixel 38 $((CANVAS_TOP + 8)))" = "0 0 0" ]
}
# A fresh Wine server believes the pointer is at the screen's centre until X
# reports a motion, and so the canvas saw a move there: bring the box home.
xdotool mousemove --sync $((WIN_X + 30 + 8)) $((WIN_Y + CANVAS_TOP + 8))
sleep 0.2
xdotool mousemove --sync 0 0
shoot_until box_at_origin || fail "no cursor box at cell (0, 0)"
# Centres of the tool icons, top to bottom: runs of rows with ink anywhere
# across the strip's button width. An icon's own gaps (the Fill bucket above
# its puddle) are narrower than the space between two buttons.
find_tool_icons() {
  local background y x ink last_ink=-100 start=-1
  background=$(pixel 2 $((CANVAS_TOP + 200)))
  TOOL_Y=()
  for y in $(seq "$CANVAS_TOP" $((CANVAS_TOP + 200))); do
    ink=0
    for x in 4 6 8 10 12 14 16 18 20; do
      [ "$(pixel "$x" "$y")" != "$background" ] && { ink=1; break; }
    done
    [ $ink = 1 ] || continue
    if [ $((y - last_ink)) -gt 4 ]; then
      [ $start -ge 0 ] && TOOL_Y+=($(( (start + last_ink) / 2 )))
      start=$y
    fi
    last_ink=$y
  done
  [ $start -ge 0 ] && TOOL_Y+=($(( (start + last_ink) / 2 )))
  [ ${#TOOL_Y[@]} = 5 ] || fail "expected 5 tool icons in a column, found ${#TOOL_Y[@]} (${TOOL_Y[*]:-})"
}
find_tool_icons  # Line, Circle, Pick Color, Pen, Fill
# Swatches by their place: row 0 black, row 15 red, row 48 cyan, row 71 last.
[ "$(pixel "$(swatch_x 1)" "$(swatch_y 1)")" = "0 0 0" ] || fail "swatch 1 is not black"
[ "$(pixel "$(swatch_x 16)" "$(swatch_y 16)")" = "255 0 0" ] || fail "swatch 16 is not red"
[ "$(pixel "$(swatch_x 49)" "$(swatch_y 49)")" = "0 255 255" ] || fail "swatch 49 is not cyan"
[ "$(pixel $((595 + 15)) "$(swatch_y 72)")" != "$(pixel $((595 + 17)) "$(swatch_y 72)")" ] ||
  fail "swatch 72 does not end at x = 610"

# --- menus -----------------------------------------------------------------
# The open popup menu: Wine's X window of the program without a name.
popup_geometry() {
  xwininfo -root -children | awk '/\(has no name\): \("quorvane.exe"/ {print $NF, $(NF-1)}' |
    while read -r _ size; do
      local w=${size%%x*} rest=${size#*x}
      [ "$w" -gt 20 ] && echo "$size" && break
    done
}
# Index of the marked item in the menu reached by F10 and `rights` presses of
# Right, among items `item_h` high: a row is marked where the mark column
# differs from the gap between mark and text. Leaves the menu with Escape.
marked_item() {
  local rights=$1 size geometry
  xdotool windowfocus --sync "$WID"
  xdotool key F10
  for _ in $(seq "$rights"); do xdotool key Right; done
  xdotool key Down
  for _ in $(seq 20); do geometry=$(popup_geometry); [ -n "$geometry" ] && break; sleep 0.1; done
  [ -n "$geometry" ] || { echo "no menu opened"; return 0; }
  sleep 0.2
  shoot_screen
  # "WxH+X+Y"
  local w=${geometry%%x*} rest=${geometry#*x}
  local h=${rest%%+*} rest2=${rest#*+}
  local px=${rest2%%+*} py=${rest2#*+}
  local y x first=-1 last=-1
  for y in $(seq $((py + 2)) $((py + h - 3))); do
    local gap
    gap=$(screen_pixel $((px + 14)) "$y")
    for x in 4 6 8 10; do
      if [ "$(screen_pixel $((px + x)) "$y")" != "$gap" ]; then
        [ $first -lt 0 ] && first=$y
        last=$y
        break
      fi
    done
  done
  xdotool key Escape Escape
  [ $first -ge 0 ] || { echo "none"; return 0; }
  echo $(( ((first + last) / 2 - py - 3) / ITEM_H ))
}
# Item height from the Draw menu, whose five items are alike.
xdotool windowfocus --sync "$WID"
xdotool key F10 Right Right Down
for _ in $(seq 20); do geometry=$(popup_geometry); [ -n "$geometry" ] && break; sleep 0.1; done
[ -n "$geometry" ] || fail "the Draw menu did not open"
rest=${geometry#*x}
ITEM_H=$(( (${rest%%+*} - 6) / 5 ))
xdotool key Escape Escape
[ "$(marked_item 2)" = 0 ] || fail "Draw menu: Pen is not the one checked item at start"
[ "$(marked_item 1)" = 1 ] || fail "View menu: 53c does not carry the mark at start"
kill -0 "$APP_PID" 2>/dev/null || fail "Escape inside a menu ended the program"

# --- access keys -------------------------------------------------------------
# Alt+F opens File; the Escape that closes it, and the one that then leaves
# the lit menu bar, back out of the menu and not out of the program.
menu_open() { [ -n "$(popup_geometry)" ]; }
wait_menu() {  # open|closed
  for _ in $(seq 30); do
    if menu_open; then [ "$1" = open ] && return 0; else [ "$1" = closed ] && return 0; fi
    sleep 0.1
  done
  return 1
}
xdotool windowfocus --sync "$WID"
xdotool key alt+f
wait_menu open || fail "Alt+F opened no menu"
xdotool key Escape
wait_menu closed || fail "Escape did not close the menu Alt+F opened"
sleep 0.5
kill -0 "$APP_PID" 2>/dev/null || fail "Alt+F, then Escape, ended the program"
xdotool key Escape
sleep 0.5
kill -0 "$APP_PID" 2>/dev/null || fail "Alt+F, Escape, Escape ended the program"
# A title's key, then an item's: Alt+D, L chooses Line; Alt+D, P goes back to Pen.
xdotool key alt+d
wait_menu open || fail "Alt+D opened no menu"
xdotool key l
wait_menu closed || fail "L in the Draw menu did not close it"
[ "$(marked_item 2)" = 2 ] || fail "Alt+D, L did not check Line"
xdotool windowfocus --sync "$WID"
xdotool key alt+d p
wait_menu closed || fail "Alt+D, P left a menu open"
[ "$(marked_item 2)" = 0 ] || fail "Alt+D, P did not check Pen again"
# The save dialog, opened by KEYS from the window and given the focus.
open_save_dialog() {  # failure-message keys...
  local message=$1
  shift
  xdotool windowfocus --sync "$WID"
  xdotool key "$@"
  dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Please choose file to save$' |
           head -1) || fail "$message"
  xdotool windowfocus --sync "$dialog"
}
# Escape in the save dialog, then until it has gone (5 s at most).
cancel_save_dialog() {
  xdotool key Escape
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^Please choose file to save$' >/dev/null 2>&1 || break
    sleep 0.1
  done
}
# Alt+F, S: the save dialog, which Escape then cancels.
open_save_dialog "Alt+F, S opened no save dialog" alt+f s
cancel_save_dialog
kill -0 "$APP_PID" 2>/dev/null || fail "Escape in the save dialog Alt+F, S opened ended the program"

# --- a Pen stroke in red ------------------------------------------------------
click_at "$(swatch_x 16)" "$(swatch_y 16)"  # palette row 15
press_drag() {  # column row ...: press on the first cell, move through all, release
  xdotool mousemove --sync $((WIN_X + $(cell_x "$1") - 4)) $((WIN_Y + $(cell_y "$2")))
  xdotool mousedown 1
  sleep 0.1
  while [ $# -ge 2 ]; do
    xdotool mousemove --sync $((WIN_X + $(cell_x "$1"))) $((WIN_Y + $(cell_y "$2")))
    sleep 0.1
    shift 2
  done
  xdotool mouseup 1
  sleep 0.1
}
# The press paints nothing; the moves paint their cells, the release its own.
press_drag 3 5 4 5 5 6 6 6 7 6

# --- a Line in cyan, the tool chosen from the Draw menu -------------------------
xdotool windowfocus --sync "$WID"
xdotool key F10 Right Right Down Down Down Return
sleep 0.2
[ "$(marked_item 2)" = 2 ] || fail "Draw menu: Line is not checked after choosing it"
click_at "$(swatch_x 49)" "$(swatch_y 49)"  # palette row 48
click_at "$(cell_x 2)" "$(cell_y 10)"
sleep 0.1
click_at "$(cell_x 8)" "$(cell_y 16)"
sleep 0.1
xdotool mousemove --sync 0 0

# The View menu's Grid: on draws the grey lines, off takes them away.
grid_pixel() { pixel $((30 + 16 * 20)) "$(cell_y 20)"; }
xdotool windowfocus --sync "$WID"
xdotool key F10 Right Down Down Down Return  # ZX, 53c, (separator), Grid
grid_on() { [ "$(grid_pixel)" != "0 0 0" ]; }
shoot_until grid_on || fail "View > Grid drew no grid"
xdotool key F10 Right Down Down Down Return
grid_off() { [ "$(grid_pixel)" = "0 0 0" ]; }
shoot_until grid_off || fail "View > Grid again left the grid"

red="255 0 0" cyan="0 255 255" black="0 0 0"
declare -A on_screen=(["3 5"]=$red ["4 5"]=$red ["5 6"]=$red ["7 6"]=$red ["2 5"]=$black
                      ["2 10"]=$cyan ["5 13"]=$cyan ["8 16"]=$cyan ["3 10"]=$black)
cells_shown() {
  local cell got
  for cell in "${!on_screen[@]}"; do
    set -- $cell
    got=$(pixel "$(cell_x "$1")" "$(cell_y "$2")")
    [ "$got" = "${on_screen[$cell]}" ] || { echo "cell ($1, $2): $got" >&2; return 1; }
  done
}
shoot_until cells_shown || fail "the canvas does not show the stroke and the line"

# --- six saves through the save dialog ---------------------------------------
# Escape in the dialog cancels it and leaves the program running.
open_save_dialog "Ctrl+S opened no save dialog" ctrl+s
cancel_save_dialog
sleep 0.5
kill -0 "$APP_PID" 2>/dev/null || fail "Escape in the save dialog ended the program"

extensions=(53c atr scr bmp png tap)
for k in 0 1 2 3 4 5; do
  open_save_dialog "no save dialog for ${extensions[$k]}" ctrl+s
  sleep 0.3
  # A typed name without extension; the chosen type gives it one.
  xdotool type --delay 30 "picture$k"
  xdotool key alt+t
  for _ in $(seq "$k"); do xdotool key Down; done
  xdotool key Return
  file=$E2E_WORK/picture$k.${extensions[$k]}
  for _ in $(seq 100); do [ -s "$file" ] && break; sleep 0.1; done
  [ -s "$file" ] || fail "no $file after the save (files: $(ls "$E2E_WORK" | xargs))"
done

# The picture those actions must give, as palette indices, and the Linux
# build's bytes of it in every format.
python3 - "$E2E_WORK/expected.53c" <<'PY'
import sys
cells = bytearray(768)
for column, row in [(3, 5), (4, 5), (5, 6), (6, 6), (7, 6)]:
    cells[32 * row + column] = 15
for i in range(7):  # a diagonal: every rasteriser takes the same cells
    cells[32 * (10 + i) + 2 + i] = 48
open(sys.argv[1], "wb").write(cells)
PY
cmp "$E2E_WORK/expected.53c" "$E2E_WORK/picture0.53c" || fail "the .53c differs from the expected picture"
for k in 1 2 3 4 5; do
  reference=$E2E_WORK/reference.${extensions[$k]}
  "$linux_convert" "$E2E_WORK/expected.53c" "$reference" || fail "the Linux converter failed"
  cmp "$reference" "$E2E_WORK/picture$k.${extensions[$k]}" ||
    fail "the .${extensions[$k]} differs from the Linux build's"
done

# --- New, then Open of the saved .53c through the open dialog --------------------
xdotool windowfocus --sync "$WID"
xdotool key ctrl+n  # every cell in the current colour, cyan
all_cyan() { [ "$(pixel "$(cell_x 3)" "$(cell_y 5)")" = "$cyan" ] &&
             [ "$(pixel "$(cell_x 20)" "$(cell_y 20)")" = "$cyan" ]; }
shoot_until all_cyan || fail "Ctrl+N did not paint the picture cyan"
xdotool key ctrl+o
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Please choose file to load$' |
         head -1) || fail "Ctrl+O opened no open dialog"
xdotool windowfocus --sync "$dialog"
sleep 0.3
xdotool type --delay 30 "picture0.53c"
xdotool key Return
shoot_until cells_shown || fail "the opened .53c does not show the stroke and the line"
[ "$(pixel "$(cell_x 20)" "$(cell_y 20)")" = "$black" ] || fail "the opened .53c left New's cells"

# Fill from the tool strip's last button, in black on a black cell: the
# message box, owned by the window, and the program goes on once it is closed.
click_at "$(swatch_x 1)" "$(swatch_y 1)"
click_at 15 "${TOOL_Y[4]}"
click_at "$(cell_x 20)" "$(cell_y 20)"
box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Fill$' | head -1) ||
  fail "Fill on a cell of the current colour showed no message"
xdotool windowfocus --sync "$box"
xdotool key Return
for _ in $(seq 50); do
  xdotool search --onlyvisible --name '^Fill$' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Fill$' >/dev/null 2>&1 && fail "the Fill message did not close"

escape_ends_with_zero

# --- Ctrl+Q and the close box end it with 0 too ---------------------------------
start_again() {  # [arguments for the program]
  (cd "$E2E_WORK" && exec wine "$exe" "$@") >>"$E2E_WORK/wine.log" 2>&1 &
  APP_PID=$!
  WID=$(timeout 60 xdotool search --sync --onlyvisible --name '^Quorvane$' | head -1) ||
    fail "no Quorvane window appeared again"
  sleep 0.5
}
ends_with_zero() {
  local code=0
  for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$APP_PID" 2>/dev/null && fail "still running 10 s after $1"
  wait "$APP_PID" || code=$?
  APP_PID=""
  [ "$code" = 0 ] || fail "exit code $code after $1"
}
start_again
xdotool windowfocus --sync "$WID"
xdotool key ctrl+q
ends_with_zero Ctrl+Q
start_again
# Wine draws the frame itself: the close box is the caption's last button.
xdotool mousemove --sync $((OUTER_X + OUTER_W - border - 9)) $((OUTER_Y + border + 8)) click 1
ends_with_zero "a click on the close box"

# --- a picture named on the command line opens at start-up ---------------------
# The saved .53c, named in capitals: the window shows its cells, no dialog.
start_again PICTURE0.53C
shoot_until cells_shown || fail "quorvane.exe PICTURE0.53C does not show the saved picture"
timeout 2 xdotool search --sync --onlyvisible --name '^File ' >/dev/null 2>&1 &&
  fail "a message box came up for PICTURE0.53C"
xdotool windowfocus --sync "$WID"
xdotool key ctrl+q
ends_with_zero "Ctrl+Q after opening PICTURE0.53C"
echo "PASS"
