#!/usr/bin/env bash
# Builds the .deb with cpack under a loose umask, checks it with lintian (no
# error, no warning, and no information tag either: -I shows the hardening
# ones) and its control fields, unpacks it into a scratch root
# and starts the packaged editor under Xvfb: its window must appear, and
# Escape must end it with exit code 0.
#   deb_test.sh BUILD_DIR VERSION WITH_CONVERTER(0|1)
set -euo pipefail
build=$1 version=$2 with_convert=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# Group-writable by default: the folders in the package must still be 0755.
(umask 0002 && cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log") \
  || { cat "$scratch/cpack.log"; exit 1; }
deb=$scratch/out/quorvane_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb")"; ls "$scratch/out"; exit 1; }

dpkg-deb -I "$deb"

lintian -I --allow-root --fail-on error,warning,info --tag-display-limit 0 "$deb" \
  >"$scratch/lintian.log" 2>&1 || bad "lintian reports errors, warnings or information, or did not run"
cat "$scratch/lintian.log"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorvane ] || bad "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || bad "Version is '$(field Version)'"
[ "$(field Section)" = graphics ] || bad "Section is '$(field Section)'"
field Maintainer | grep -q '<.*@.*>' || bad "Maintainer '$(field Maintainer)' has no address"
depends=$(field Depends)
for lib in libqt6widgets6 libpng16 qt6-qpa-plugins; do
  grep -q "$lib" <<<"$depends" || bad "Depends lacks $lib: $depends"
done

dpkg-deb -x "$deb" "$scratch/root"
# The desktop's file types, their icons and the thumbnailer go in too.
for file in usr/share/mime/packages/quorvane.xml usr/share/thumbnailers/quorvane.thumbnailer \
  usr/share/icons/hicolor/48x48/mimetypes/application-x-zx-53c.png \
  usr/share/icons/hicolor/scalable/mimetypes/application-x-zx-scr.svg; do
  [ -f "$scratch/root/$file" ] || bad "package has no $file"
done
# The entry that opens a double-clicked picture, as the install tree has it.
entry=usr/share/applications/io.github.quorvane.Quorvane.desktop
grep -qx 'MimeType=application/x-zx-53c;application/x-zx-atr;' "$scratch/root/$entry" \
  && grep -qx 'Exec=quorvane %f' "$scratch/root/$entry" \
  || bad "package's $entry does not open .53c and .atr files"
app=$scratch/root/usr/bin/quorvane
[ -x "$app" ] || { echo "FAIL: package has no usr/bin/quorvane"; exit 1; }
if [ "$with_convert" = 1 ]; then
  convert=$scratch/root/usr/bin/quorvane-convert
  if [ ! -x "$convert" ]; then
    bad "package has no usr/bin/quorvane-convert"
  else
    "$convert" --version >/dev/null || bad "packaged quorvane-convert --version exits with $?"
  fi
  field Description | grep -q quorvane-convert || bad "Description does not mention quorvane-convert"
fi

cat >"$scratch/run.sh" <<'RUN'
"$1" & pid=$!
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quorvane$' | head -n1) || true
if [ -z "$win" ]; then echo "FAIL: no Quorvane window"; kill $pid; wait $pid; exit 90; fi
xdotool windowfocus --sync "$win" key Escape
wait $pid
RUN
code=0
timeout 90 xvfb-run -a -s "-screen 0 1024x768x24" bash "$scratch/run.sh" "$app" || code=$?
[ $code -eq 0 ] || bad "packaged editor exited with $code"

[ $fail -eq 0 ] && echo "deb OK"
exit $fail
