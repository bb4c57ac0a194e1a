#!/usr/bin/env bash
# A drawing session with the mouse alone: a red line, a red circle and a cyan
# fill, chosen from the swatches and the tool strip; then the cells of a
# screenshot are compared with the colours they must have.
# Usage (under xvfb-run with a 1024x768 screen): draw_test.sh path/to/quorvane
source "$(dirname "$0")/e2e_lib.sh"

start_app "$1"
painted() { find_canvas_top; }
shoot_until painted || fail "no canvas with the cursor box at cell (0, 0)"
find_tool_buttons
# Top to bottom: Line, Circle, Pick Color, Pen, Fill.
line_y=${TOOL_Y[0]} circle_y=${TOOL_Y[1]} fill_y=${TOOL_Y[4]}

click_cell() { click_at "$(cell_x "$1")" "$(cell_y "$2")"; }

click_at "$(swatch_x 16)" "$(swatch_y 16)"  # red, palette row 15
click_at 15 "$line_y"
click_cell 2 2
click_cell 12 2
click_at 15 "$circle_y"
click_cell 20 12
click_cell 24 12  # radius 4
click_at "$(swatch_x 49)" "$(swatch_y 49)"  # cyan, palette row 48
click_at 15 "$fill_y"
click_cell 0 23
xdotool mousemove --sync 0 0

red="255 0 0" cyan="0 255 255" black="0 0 0"
declare -A expected=(
  # the line, both ends included, and its neighbours
  ["2 2"]=$red ["7 2"]=$red ["12 2"]=$red ["1 2"]=$cyan ["13 2"]=$cyan ["7 1"]=$cyan ["7 3"]=$cyan
  # the circle's four extreme cells; its inside is cut off from the fill
  ["24 12"]=$red ["16 12"]=$red ["20 8"]=$red ["20 16"]=$red
  ["20 12"]=$black ["21 12"]=$black ["19 11"]=$black ["20 14"]=$black
  # the fill reached everything else
  ["0 0"]=$cyan ["31 0"]=$cyan ["0 23"]=$cyan ["31 23"]=$cyan ["26 12"]=$cyan ["14 12"]=$cyan
)
cells_match() {
  local cell got
  for cell in "${!expected[@]}"; do
    set -- $cell
    got=$(pixel "$(cell_x "$1")" "$(cell_y "$2")")
    if [ "$got" != "${expected[$cell]}" ]; then
      echo "cell ($1, $2): $got, expected ${expected[$cell]}" >&2
      return 1
    fi
  done
}
shoot_until cells_match || fail "the picture differs from the drawing"

escape_ends_with_zero
echo "PASS"
