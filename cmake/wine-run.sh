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
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}"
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
status=0
wine "$@" >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit $status
