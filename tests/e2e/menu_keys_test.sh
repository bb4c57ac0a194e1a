#!/usr/bin/env bash
# The menus' access keys on a real X display: Alt+F opens File, and the
# Escape that closes it, like the one that then leaves the lit menu bar,
# backs out of the menu only; Alt+V, G draws the grid; a last Escape ends
# the program with 0.
# Usage (under xvfb-run with a 1024x768 screen): menu_keys_test.sh path/to/quorvane
source "$(dirname "$0")/e2e_lib.sh"

start_app "$1"
painted() { find_canvas_top; }
shoot_until painted || fail "no canvas with the cursor box at cell (0, 0)"

# The File menu opens over the canvas's top-left cells, black until then.
under_menu() { pixel 60 $((CANVAS_TOP + 12)); }
menu_shown() { [ "$(under_menu)" != "0 0 0" ]; }
menu_gone() { [ "$(under_menu)" = "0 0 0" ]; }
alive() { kill -0 "$APP_PID" 2>/dev/null; }

xdotool windowfocus --sync "$WID"
xdotool key alt+f
shoot_until menu_shown || fail "Alt+F opened no menu"
[ -n "${E2E_MENU_SHOT:-}" ] && cp "$E2E_WORK/shot.png" "$E2E_MENU_SHOT"
xdotool key Escape
shoot_until menu_gone || fail "Escape did not close the menu Alt+F opened"
sleep 0.3
alive || fail "Alt+F, then Escape, ended the program"
xdotool key Escape
sleep 0.3
alive || fail "Alt+F, Escape, Escape ended the program"

grid_pixel() { pixel $((30 + 16 * 20)) "$(cell_y 20)"; }
grid_on() { [ "$(grid_pixel)" != "0 0 0" ]; }
xdotool key alt+v
sleep 0.3
xdotool key g
shoot_until grid_on || fail "Alt+V, G drew no grid"
alive || fail "the program ended after Alt+V, G"

escape_ends_with_zero
echo "PASS"
