#!/usr/bin/env bash
# Installs the build tree into a scratch root, validates the desktop entry and
# the AppStream metadata, and checks that every installed file is in place.
#   install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
id=io.github.quorvane.Quorvane
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr

desktop=$usr/share/applications/$id.desktop
metainfo=$usr/share/metainfo/$id.metainfo.xml
[ -x "$usr/bin/quorvane" ] || bad "bin/quorvane missing or not executable"
[ -f "$usr/share/doc/quorvane/LICENSE" ] || bad "licence missing"
# The converter works from where it is installed, not only from the build tree.
if [ -x "$usr/bin/quorvane-convert" ]; then
  "$usr/bin/quorvane-convert" --version | grep -qx "quorvane-convert $version" \
    || bad "quorvane-convert --version"
  head -c 768 /dev/zero >"$root/black.53c"
  "$usr/bin/quorvane-convert" "$root/black.53c" "$root/black.png" \
    && file -b "$root/black.png" | grep -q "PNG image data, 512 x 384," \
    || bad "installed quorvane-convert cannot convert"
else
  bad "bin/quorvane-convert missing or not executable"
fi
[ -f "$usr/share/icons/hicolor/scalable/apps/$id.svg" ] || bad "scalable icon missing"
for size in 16 32 48 256; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  if [ ! -f "$png" ]; then
    bad "${size}x${size} icon missing"
  elif ! file -b "$png" | grep -q "PNG image data, $size x $size,"; then
    bad "${size}x${size} icon is $(file -b "$png")"
  fi
done

desktop-file-validate "$desktop" || bad "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || bad "appstreamcli validate"

# The three files name each other; the validators do not check that.
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$usr/share/icons/hicolor/48x48/apps/$icon.png" ] || bad "Icon=$icon is not installed"
exec_name=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$usr/bin/$exec_name" ] || bad "Exec=$exec_name is not installed"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
  || bad "metainfo launchable does not name $id.desktop"
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" \
  || bad "metainfo has no dated release $version"

[ $fail -eq 0 ] && echo "install tree OK"
exit $fail
