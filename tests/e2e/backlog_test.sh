#!/usr/bin/env bash
# Moves that pile up while the program is busy are all handled, none merged:
# the program is stopped (SIGSTOP), the pointer is moved across the canvas,
# and once it goes on (SIGCONT) every one of those moves must have reached
# the tools, and every cell they changed must reach the screen. The backlog
# is made by the stop, not by the machine's speed.
# Usage (under xvfb-run with a 1024x768 screen): backlog_test.sh path/to/quorvane
source "$(dirname "$0")/e2e_lib.sh"

start_app "$1"
painted() { find_canvas_top; }
shoot_until painted || fail "no canvas with the cursor box at cell (0, 0)"
find_tool_buttons
line_y=${TOOL_Y[0]}

move_to_cell() {  # column row: the pointer to the centre of a canvas cell
  xdotool mousemove --sync $((WIN_X + $(cell_x "$1"))) $((WIN_Y + $(cell_y "$2")))
}
red="255 0 0" black="0 0 0"
cells_are() {  # "r g b" column row ...: the centre pixels of the listed cells
  local colour=$1 got
  shift
  while [ $# -gt 0 ]; do
    got=$(pixel "$(cell_x "$1")" "$(cell_y "$2")")
    if [ "$got" != "$colour" ]; then
      echo "cell ($1, $2): $got, expected $colour" >&2
      return 1
    fi
    shift 2
  done
}

# The Pen (the start-up tool) dragged along row 5 while the program is
# stopped: each move paints its own cell, so every cell of the row shows
# whether its move arrived.
click_at "$(swatch_x 16)" "$(swatch_y 16)"  # red, palette row 15
xdotool mousemove --sync $((WIN_X + 30 + 2)) $((WIN_Y + $(cell_y 5)))
xdotool mousedown 1
kill -STOP "$APP_PID"
for column in $(seq 0 31); do move_to_cell "$column" 5; done
kill -CONT "$APP_PID"
xdotool mouseup 1
row_5=() row_4=() row_6=()
for column in $(seq 0 31); do row_5+=("$column" 5) row_4+=("$column" 4) row_6+=("$column" 6); done
pen_done() { cells_are "$red" "${row_5[@]}" && cells_are "$black" "${row_4[@]}" "${row_6[@]}"; }
shoot_until pen_done || fail "a Pen drag made while the program was stopped lost moves"

# A Line preview from cell (0, 12), moved through other previews while the
# program is stopped, ending on (20, 12): the canvas must show the preview of
# the last move alone, with every earlier preview taken back.
click_at 15 "$line_y"
move_to_cell 0 12
xdotool click 1
kill -STOP "$APP_PID"
for cell in "31 23" "31 0" "10 23" "31 12" "5 0" "20 12"; do move_to_cell $cell; done
kill -CONT "$APP_PID"
line=() beyond=()
for column in $(seq 0 20); do line+=("$column" 12); done
for column in $(seq 21 31); do beyond+=("$column" 12); done
line_done() {
  cells_are "$red" "${line[@]}" && cells_are "$black" "${beyond[@]}" 31 23 31 0 10 23 5 0 16 6
}
shoot_until line_done || fail "the canvas does not show the last move's preview alone"

# Quick sweeps of a Line and a Circle preview, the program stopped around
# them: every move's changed cells must reach the screen, so the canvas ends
# exactly as the same last move shows it when made alone, every cell of that
# preview painted.
canvas_to() {  # the canvas of the last screenshot, as PNG file $1
  convert "$E2E_WORK/shot.png" -crop "512x384+$((WIN_X + 30))+$((WIN_Y + CANVAS_TOP))" +repage "$1"
}
canvas_is() {  # the canvas shown equals PNG file $1, pixel for pixel
  canvas_to "$E2E_WORK/now.png"
  local differ
  differ=$(compare -metric AE "$1" "$E2E_WORK/now.png" null: 2>&1) || true
  [ "$differ" = 0 ] || { echo "$differ pixels differ from the lone move's canvas" >&2; return 1; }
}
grey="192 192 192"
xdotool click 1  # the red line to (20, 12) drawn
click_at "$(swatch_x 11)" "$(swatch_y 11)"  # white, palette row 10
move_to_cell 0 16
xdotool click 1
move_to_cell 31 18
line=()
for column in $(seq 0 7); do line+=("$column" 16); done
for column in $(seq 8 23); do line+=("$column" 17); done
for column in $(seq 24 31); do line+=("$column" 18); done
lone_line() { cells_are "$grey" "${line[@]}"; }
shoot_until lone_line || fail "a lone move does not show the Line preview to (31, 18)"
canvas_to "$E2E_WORK/line.png"
move_to_cell 0 18
short_line() { cells_are "$black" 31 18 && cells_are "$grey" 0 17; }
shoot_until short_line || fail "a lone move does not show the Line preview to (0, 18)"
kill -STOP "$APP_PID"
for column in $(seq 1 31); do move_to_cell "$column" 18; done
kill -CONT "$APP_PID"
line_swept() { canvas_is "$E2E_WORK/line.png"; }
shoot_until line_swept || fail "after a quick sweep the Line preview is not painted whole"

# The Circle about (10, 9), from radius 1 to 12, 2 and 12 again, left at 6.
xdotool click 1  # the white line drawn
click_at 15 "${TOOL_Y[1]}"
move_to_cell 10 9
xdotool click 1
move_to_cell 16 9
lone_circle() { cells_are "$grey" 16 9 4 9 10 3 10 15; }
shoot_until lone_circle || fail "a lone move does not show the Circle preview of radius 6"
canvas_to "$E2E_WORK/circle.png"
move_to_cell 11 9
small_circle() { cells_are "$grey" 11 9 && cells_are "$black" 10 15; }
shoot_until small_circle || fail "a lone move does not show the Circle preview of radius 1"
kill -STOP "$APP_PID"
for cell in "22 9" "12 9" "22 10" "16 9"; do move_to_cell $cell; done
kill -CONT "$APP_PID"
circle_swept() { canvas_is "$E2E_WORK/circle.png"; }
shoot_until circle_swept || fail "after a quick sweep the Circle preview is not painted whole"

escape_ends_with_zero
echo "PASS"
