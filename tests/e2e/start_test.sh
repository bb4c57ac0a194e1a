#!/usr/bin/env bash
# Start-up as a person sees it, whatever follows the picture on the command line: the centred
# window, the black canvas with the cursor box on cell (0, 0), the swatches,
# the black colour field; Escape ends the program with exit code 0.
# Usage (under xvfb-run with a 1024x768 screen): start_test.sh path/to/quorvane
source "$(dirname "$0")/e2e_lib.sh"

# After the picture to open (black, as the start-up picture), arguments are
# ignored: were these handed to Qt, there would be no window on the display,
# or it would be laid out right to left.
head -c 768 /dev/zero >"$E2E_WORK/black.53c"
start_app "$1" black.53c -platform offscreen -reverse --no-such-option sky.53c

# No window manager: the outer frame is the client area.
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
[ "$WIN_X" = $(( (screen_w - 640) / 2 )) ] && [ "$WIN_Y" = $(( (screen_h - 480) / 2 )) ] ||
  fail "window at $WIN_X,$WIN_Y is not centred on ${screen_w}x${screen_h}"

painted() { find_canvas_top; }
shoot_until painted || fail "no canvas with the cursor box at cell (0, 0)"
echo "canvas top at $CANVAS_TOP"

expect() {  # x y "r g b" what
  local got
  got=$(pixel "$1" "$2")
  [ "$got" = "$3" ] || fail "$4 at ($1, $2): $got, expected $3"
}

# Cursor box: the outline of cell (0, 0), all else black.
for p in "0 0" "15 0" "0 15" "15 15" "8 0" "0 8"; do
  set -- $p
  expect $((30 + $1)) $((CANVAS_TOP + $2)) "255 255 255" "cursor box"
done
for p in "8 8" "1 1" "14 14" "16 0" "0 16" "16 16" "300 200" "511 383" "511 0" "0 383"; do
  set -- $p
  expect $((30 + $1)) $((CANVAS_TOP + $2)) "0 0 0" "black canvas"
done

# Swatch s shows palette row s - 1.
declare -A row_colour=(
  [1]="0 0 0" [3]="96 96 96" [12]="255 255 255" [16]="255 0 0" [36]="0 255 0"
  [37]="96 192 96" [49]="0 255 255" [56]="0 0 255" [72]="255 0 127"
)
for s in "${!row_colour[@]}"; do
  expect "$(swatch_x "$s")" "$(swatch_y "$s")" "${row_colour[$s]}" "swatch $s"
done
# The one-pixel gaps between swatches show the window background.
[ "$(pixel 16 $((CANVAS_TOP + 390)))" != "0 0 0" ] || fail "no gap right of swatch 1"

# Status field 0: the black image of colour 0, below the swatch rows.
found=0
for y in $(seq $((CANVAS_TOP + 420)) 479); do
  [ "$(pixel 8 "$y")" = "0 0 0" ] && found=1 && break
done
[ $found = 1 ] || fail "no black colour field in the status bar"

escape_ends_with_zero
echo "PASS"
