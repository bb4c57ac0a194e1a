#!/bin/sh
# Runs a Windows program under Wine in the build tree's own prefix:
#   wine-run.sh PREFIX PROGRAM.exe [ARGS...]
# The prefix is made on first use only (about 14 s and 700 MB), under a lock,
# as ctest starts many programs at once. A wineserver that lingers for a
# minute serves every run. The program's output goes through files: the
# services Wine starts inherit its output, and would hold a pipe open (and
# whoever reads it waiting) for as long as they run.
set -eu
prefix=$1
shift
# Wine maps UTF-16 names to Unix ones through the locale: without a UTF-8
# one, a name such as Küste has no Unix form.
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" LC_ALL=C.UTF-8
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/.quorvane-ready" ]; then
  wineboot --init </dev/null >/dev/null 2>&1 || true
  wineserver -w
  touch "$prefix/.quorvane-ready"
fi
wineserver -p60 </dev/null >/dev/null 2>&1 || true
flock -u 9
exec 9>&-
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# A start that fails before the program says a word is Wine's, not the
# program's (seen twice in many runs, right after a build): one more try.
for try in 1 2; do
  status=0
  wine "$@" >"$out" 2>"$err" || status=$?
  [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ] && [ "$try" -eq 1 ] || break
  echo "wine-run: wine ended with $status before any output; once more" >&2
done
cat "$out"
cat "$err" >&2
exit $status
