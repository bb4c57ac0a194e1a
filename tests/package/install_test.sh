#!/usr/bin/env bash
# Installs the build tree into a scratch root, validates the desktop entry,
# the AppStream metadata, the man pages and the Debian copyright and changelog,
# and checks that every installed file is in place.
#   install_test.sh BUILD_DIR VERSION WITH_CONVERTER(0|1)
set -euo pipefail
build=$1 version=$2 with_convert=$3
here=$(cd "$(dirname "$0")" && pwd)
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
doc=$usr/share/doc/quorvane
if [ -f "$doc/copyright" ]; then
  /usr/bin/python3 "$here/check_copyright.py" "$doc/copyright" "$here/../../LICENSE" || bad "copyright"
else
  bad "copyright missing"
fi
if [ -f "$doc/changelog.gz" ]; then
  top=$(zcat "$doc/changelog.gz" | head -n1)
  [[ $top == "quorvane ($version) "* ]] || bad "changelog starts '$top', not version $version"
else
  bad "changelog.gz missing"
fi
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

# A man page per program and no other: it renders without a groff warning,
# whatis can index its NAME line, and it carries this version.
programs=(quorvane)
[ "$with_convert" = 1 ] && programs+=(quorvane-convert)
pages=$(cd "$usr/share/man/man1" 2>/dev/null && ls | sort | tr '\n' ' ')
want=$(printf '%s.1.gz\n' "${programs[@]}" | sort | tr '\n' ' ')
[ "$pages" = "$want" ] || bad "man1 holds '$pages', not '$want'"
for program in "${programs[@]}"; do
  [ -x "$usr/bin/$program" ] || bad "bin/$program missing or not executable"
  page=$usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || continue
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1) || bad "groff fails on $program.1"
  [ -z "$warnings" ] || bad "groff warns on $program.1: $warnings"
  lexgrog "$page" | grep -q ": \"$program - " || bad "lexgrog finds no NAME in $program.1"
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
  grep -q "quorvane $version" <<<"$text" || bad "$program.1 does not name version $version"
done
# The converter's page and its --help name the same options.
if [ "$with_convert" = 1 ]; then
  options() { grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' '; }
  in_page=$(MANWIDTH=200 man -l "$usr/share/man/man1/quorvane-convert.1.gz" 2>/dev/null | col -b | options)
  in_help=$("$usr/bin/quorvane-convert" --help 2>&1 | options) || true
  [ "$in_page" = "$in_help" ] || bad "options in the man page ($in_page) and --help ($in_help) differ"
fi

desktop-file-validate "$desktop" || bad "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || bad "appstreamcli validate"

# The three files name each other; the validators do not check that.
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$usr/share/icons/hicolor/48x48/apps/$icon.png" ] || bad "Icon=$icon is not installed"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
exec_name=${exec_line%% *}
[ -x "$usr/bin/$exec_name" ] || bad "Exec=$exec_name is not installed"
# A double-clicked picture reaches the editor as one local file name, and the
# entry offers the editor for the two types it opens, each one the installed
# file types declare; AppStream names the same types.
[ "$exec_line" = "$exec_name %f" ] || bad "Exec=$exec_line does not take one file (%f)"
entry_types=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort | tr '\n' ' ')
[ "$entry_types" = "application/x-zx-53c application/x-zx-atr " ] \
  || bad "MimeType= lists '$entry_types'"
for type in $entry_types; do
  grep -q "<mime-type type=\"$type\">" "$usr/share/mime/packages/quorvane.xml" \
    || bad "MimeType= names $type, which the installed file types do not declare"
done
metainfo_types=$(sed -n 's:.*<mediatype>\(.*\)</mediatype>.*:\1:p' "$metainfo" | sort | tr '\n' ' ')
[ "$metainfo_types" = "$entry_types" ] \
  || bad "metainfo lists media types '$metainfo_types', the entry '$entry_types'"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
  || bad "metainfo launchable does not name $id.desktop"
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" \
  || bad "metainfo has no dated release $version"

[ $fail -eq 0 ] && echo "install tree OK"
exit $fail
