#!/usr/bin/env bash
# A picture named on the command line opens at start-up as Open reads it,
# by its extension in any letter case: the window shows its cells, and no
# dialog. Only the first argument counts. Another extension gets a message
# box, and the editor starts with its blank picture.
# Usage (under xvfb-run with a 1024x768 screen): file_argument_test.sh path/to/quorvane
source "$(dirname "$0")/e2e_lib.sh"
app=$1

# Cell (0, 0) stays black, so that the canvas is found by its cursor box;
# cell (5, 3) is the odd one out (cell number 101).
bytes_with() {  # fill-byte odd-byte file (bytes as octal escapes)
  head -c 768 /dev/zero | tr '\0' "$1" >"$3"
  printf '\0' | dd of="$3" bs=1 seek=0 conv=notrunc status=none
  printf "$2" | dd of="$3" bs=1 seek=101 conv=notrunc status=none
}
# Palette rows 15 (255, 0, 0) and 35 (0, 255, 0).
bytes_with '\017' '\043' "$E2E_WORK/Pic.53C"
# Attribute 0x52 is row 15's; 0x38 has no row, so its cell keeps index 0.
bytes_with '\122' '\070' "$E2E_WORK/pic.atr"

painted() { find_canvas_top; }
no_message() {
  ! timeout 2 xdotool search --sync --onlyvisible --name '^File open$' >/dev/null 2>&1
}
expect_cell() {  # column row "r g b" what
  local got
  got=$(pixel "$(cell_x "$1")" "$(cell_y "$2")")
  [ "$got" = "$3" ] || fail "$4: cell ($1, $2) shows $got, expected $3"
}

# The .53c, named in capitals; the second argument is ignored.
start_app "$app" Pic.53C photo.png
shoot_until painted || fail "no canvas with the cursor box at cell (0, 0)"
shows_53c() { [ "$(pixel "$(cell_x 10)" "$(cell_y 10)")" = "255 0 0" ]; }
shoot_until shows_53c || fail "Pic.53C: the picture did not open"
expect_cell 5 3 "0 255 0" "Pic.53C"
expect_cell 31 23 "255 0 0" "Pic.53C"
no_message || fail "a message box came up for Pic.53C"
escape_ends_with_zero

# The .atr, read as attribute bytes.
start_app "$app" pic.atr
shoot_until painted || fail "no canvas with the cursor box at cell (0, 0)"
shoot_until shows_53c || fail "pic.atr: the picture did not open"
expect_cell 5 3 "0 0 0" "pic.atr"
no_message || fail "a message box came up for pic.atr"
escape_ends_with_zero

# Another extension: a message box, over the blank start-up picture.
start_app "$app" photo.png pic.atr
box=$(timeout 10 xdotool search --sync --onlyvisible --name '^File open$' | head -1) ||
  fail "no message box for photo.png"
[ -n "$box" ] || fail "no message box for photo.png"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key --clearmodifiers Return
gone() { no_message; }
for i in $(seq 1 25); do gone && break; sleep 0.2; done
gone || fail "the message box did not close"
shoot_until painted || fail "no canvas with the cursor box at cell (0, 0)"
expect_cell 10 10 "0 0 0" "after photo.png"
expect_cell 5 3 "0 0 0" "after photo.png"
escape_ends_with_zero
echo "PASS"
