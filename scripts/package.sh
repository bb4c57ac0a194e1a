# Sourced by the Windows and web builds: what both do around their cmake build.

# Sets linux_convert to the cmake option that names the Linux build's
# converter, when there is one, for the tests that compare both programs'
# outputs byte for byte; empty otherwise.
linux_convert_option() {  # root
  linux_convert=()
  [ -x "$1/build/src/convert/quorvane-convert" ] &&
    linux_convert=(-DQUORVANE_LINUX_CONVERT="$1/build/src/convert/quorvane-convert")
  return 0
}

# The version project() set, as a configured build folder holds it.
project_version() {  # build-dir
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# An empty BUILD-DIR/zip/NAME to fill, the old zip gone.
zip_stage() {  # build-dir name
  rm -rf "$1/zip" "$1/$2.zip"
  mkdir -p "$1/zip/$2"
}

# Packs BUILD-DIR/zip/NAME as BUILD-DIR/NAME.zip, with no extra file
# attributes, so the same files give the same zip.
pack_zip() {  # build-dir name label
  (cd "$1/zip" && zip -q -X -r "../$2.zip" "$2")
  echo "$3: $1/$2.zip ($(stat -c %s "$1/$2.zip") bytes)"
}
