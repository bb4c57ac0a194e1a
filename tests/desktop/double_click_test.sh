#!/usr/bin/env bash
# A double-click in a file manager, end to end: with the build installed in a
# scratch root, `gio open` on a .53c and on an .atr (GLib's default
# application for the type, launched through the desktop entry's Exec line)
# starts the installed editor with the file's path alone, and its window
# shows the picture's cells.
# Usage (under xvfb-run with a 1024x768 screen): double_click_test.sh BUILD_DIR
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/e2e_lib.sh"
source "$here/scratch_desktop.sh"
mkdir "$E2E_WORK/desktop"
install_scratch "$1" "$E2E_WORK/desktop"

# Every cell palette row 15 (255, 0, 0) but cell (0, 0), black, where the
# canvas is found by its cursor box, and cell (5, 3), row 35 (0, 255, 0).
picture() {  # fill-byte odd-byte file (bytes as octal escapes)
  head -c 768 /dev/zero | tr '\0' "$1" >"$3"
  printf '\0' | dd of="$3" bs=1 seek=0 conv=notrunc status=none
  printf "$2" | dd of="$3" bs=1 seek=101 conv=notrunc status=none
}
mkdir "$E2E_WORK/My Pictures"
picture '\017' '\043' "$E2E_WORK/My Pictures/red.53c"
picture '\122' '\144' "$E2E_WORK/My Pictures/red.atr"  # attributes 0x52 and 0x64

shows_picture() {
  [ "$(pixel "$(cell_x 10)" "$(cell_y 10)")" = "255 0 0" ] &&
    [ "$(pixel "$(cell_x 5)" "$(cell_y 3)")" = "0 255 0" ]
}
for file in "$E2E_WORK/My Pictures/red.53c" "$E2E_WORK/My Pictures/red.atr"; do
  xdotool mousemove --sync 0 0
  QT_QPA_PLATFORM=xcb gio open "$file" || fail "gio open $file failed"
  WID=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quorvane$' | head -1) ||
    fail "no Quorvane window for $file"
  [ -n "$WID" ] || fail "no Quorvane window for $file"
  pid=$(xdotool getwindowpid "$WID")
  args=$(tr '\0' '\n' <"/proc/$pid/cmdline" | tail -n +2)
  [ "$(readlink "/proc/$pid/exe")" = "$usr/bin/quorvane" ] && [ "$args" = "$file" ] ||
    fail "the entry started $(readlink "/proc/$pid/exe") with '$args', not the editor with $file"
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  WIN_X=$X WIN_Y=$Y
  shoot_until find_canvas_top || fail "no canvas with the cursor box at cell (0, 0)"
  shoot_until shows_picture || fail "$(basename "$file"): the picture did not open"
  xdotool windowfocus --sync "$WID" 2>/dev/null || true
  xdotool key --clearmodifiers Escape
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "still running 10 s after Escape"
done
echo "PASS"
