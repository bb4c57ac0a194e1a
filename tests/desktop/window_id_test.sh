#!/usr/bin/env bash
# Starts the editor on the X display and checks that its window names its
# desktop entry as docks read it: _GTK_APPLICATION_ID (GNOME Shell) and
# _KDE_NET_WM_DESKTOP_FILE (Plasma) are the entry's id, and the class of
# WM_CLASS is the entry's StartupWMClass. Run under xvfb-run.
#   window_id_test.sh EDITOR DESKTOP_ENTRY
set -euo pipefail
editor=$1 entry=$2
id=$(basename "$entry" .desktop)
fail=0
bad() { echo "FAIL: $*"; fail=1; }

QT_QPA_PLATFORM=xcb "$editor" & pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quorvane$' | head -n1) || true
[ -n "$win" ] || { echo "FAIL: no Quorvane window"; exit 1; }

value() { xprop -id "$win" "$1" | sed -n 's/^[^=]*= //p'; }
for property in _GTK_APPLICATION_ID _KDE_NET_WM_DESKTOP_FILE; do
  got=$(value "$property")
  [ "$got" = "\"$id\"" ] || bad "$property is '${got:-unset}', not \"$id\""
done
class=$(value WM_CLASS | sed -n 's/^".*", "\(.*\)"$/\1/p')
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$class" ] && [ "$class" = "$wm_class" ] \
  || bad "WM_CLASS class '$class' is not the entry's StartupWMClass '$wm_class'"

xdotool windowfocus --sync "$win" key Escape
code=0
wait $pid || code=$?
trap - EXIT
[ $code -eq 0 ] || bad "the editor exited with $code"
[ $fail -eq 0 ] && echo "window names its desktop entry $id"
exit $fail
