#!/usr/bin/env bash
# Installs the build tree into a scratch root and checks what a desktop then
# sees: the file type of each picture extension (xdg-mime as a GNOME session
# runs it, and gio), each type's comment and icon, the application a
# double-click opens each with, and the thumbnail GNOME's thumbnail factory
# makes of a picture.
#   file_types_test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
fail=0
bad() { echo "FAIL: $*"; fail=1; }

source "$here/scratch_desktop.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
install_scratch "$build" "$scratch"
convert=$usr/bin/quorvane-convert
# The factory reads GNOME's settings: the system's schemas, outside XDG_DATA_DIRS now.
export GSETTINGS_SCHEMA_DIR=/usr/share/glib-2.0/schemas

# A picture using every palette row, and the same picture in the other formats.
files=$scratch/files
mkdir -p "$files"
/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes((7 * i) % 72 for i in range(768)))' \
  >"$files/picture.53c"
for ext in atr scr tap; do "$convert" "$files/picture.53c" "$files/picture.$ext"; done
# All paper 7, ink 0: "888...", which GLib alone takes for text.
printf '8%.0s' $(seq 768) >"$files/text-like.atr"

while read -r name type; do
  by_xdg=$(XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$files/$name")
  [ "$by_xdg" = "$type" ] || bad "xdg-mime calls $name $by_xdg, not $type"
  by_gio=$(gio info -a standard::content-type "$files/$name" | sed -n 's/^ *standard::content-type: //p')
  [ "$by_gio" = "$type" ] || bad "gio calls $name $by_gio, not $type"
done <<'TYPES'
picture.53c application/x-zx-53c
picture.atr application/x-zx-atr
text-like.atr application/x-zx-atr
picture.scr application/x-zx-scr
picture.tap application/x-spectrum-tap
TYPES

for type in 53c atr scr; do
  icon=$(gio info -a standard::icon "$files/picture.$type" | sed -n 's/^ *standard::icon: \([^,]*\).*/\1/p')
  [ "$icon" = "application-x-zx-$type" ] || bad "gio names icon '$icon' for .$type"
  for size in 16x16 32x32 48x48 256x256; do
    [ -f "$usr/share/icons/hicolor/$size/mimetypes/$icon.png" ] || bad "no $size icon $icon"
  done
  [ -f "$usr/share/icons/hicolor/scalable/mimetypes/$icon.svg" ] || bad "no scalable icon $icon"
  grep -q '<comment>ZX Spectrum [^<]*</comment>' "$usr/share/mime/application/x-zx-$type.xml" \
    || bad "application/x-zx-$type has no comment"
done

# A double-click: a .53c or .atr opens in the editor, as GLib (gio, and
# xdg-open in a GNOME session) picks the default application for the type
# from the entry; .scr and .tap, which the editor does not open, get no offer.
# (double_click_test.sh opens one.)
id=io.github.quorvane.Quorvane.desktop
for type in application/x-zx-53c application/x-zx-atr; do
  by_gio=$(gio mime "$type" | sed -n 's/^Default application for .*: //p')
  [ "$by_gio" = "$id" ] || bad "gio's default for $type is '$by_gio', not $id"
  by_xdg=$(XDG_CURRENT_DESKTOP=GNOME xdg-mime query default "$type")
  [ "$by_xdg" = "$id" ] || bad "xdg-mime's default for $type is '$by_xdg', not $id"
done
for type in application/x-zx-scr application/x-spectrum-tap; do
  ! gio mime "$type" | grep -q "$id" || bad "the editor is offered for $type"
done

# The thumbnailer entry names the installed converter for the four types.
entry=$usr/share/thumbnailers/quorvane.thumbnailer
for type in application/x-zx-53c application/x-zx-atr application/x-zx-scr \
  application/x-spectrum-tap; do
  grep -q "^MimeType=.*$type;" "$entry" || bad "thumbnailer lacks $type"
done

# Usage errors: exit status 2.
while read -r args; do
  code=0
  # shellcheck disable=SC2086
  "$convert" $args 2>/dev/null || code=$?
  [ $code -eq 2 ] || bad "'quorvane-convert $args' exits with $code, not 2"
done <<ARGS
--thumbnail 0 $files/picture.53c $scratch/out.png
--thumbnail 12x $files/picture.53c $scratch/out.png
--thumbnail 128 $files/picture.53c
--thumbnail 128 --to png $files/picture.53c
ARGS

# An input that is no picture: a failure, and no thumbnail file at all.
head -c 100 /dev/zero >"$files/short.53c"
if "$convert" --thumbnail 128 "$files/short.53c" "$scratch/short.png" 2>/dev/null; then
  bad "--thumbnail of a 100-byte .53c succeeded"
fi
[ ! -e "$scratch/short.png" ] || bad "--thumbnail of a bad input left a file"

# GNOME runs thumbnailers in a bubblewrap sandbox that shows /usr alone, not
# this scratch root; with SNAP_NAME set it runs them unsandboxed, as it does
# inside snaps.
"$convert" --view zx "$files/picture.53c" "$scratch/zx.png"
for ext in 53c atr scr tap; do
  SNAP_NAME=quorvane-test /usr/bin/python3 "$here/thumbnail_factory.py" \
    "$files/picture.$ext" "$scratch/zx.png" || bad "thumbnail of .$ext"
done

[ $fail -eq 0 ] && echo "file types and thumbnails OK"
exit $fail
