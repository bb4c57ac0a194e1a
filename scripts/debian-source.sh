# Sourced by the cross-builds: Debian source packages of the libraries the
# Linux build links, so a cross-built program decodes images as Linux does.
# Needs $deps, the folder that holds the download lists, the sources and the
# builds, and $jobs.

# The version of a source package that matches the Linux build's library.
source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || true
}

# Fetches and unpacks a Debian source package, its patches applied, through
# a private source list: the system's own lists stay as they are.
fetch_source() {  # package wanted-version
  local package=$1 version=$2 apt=$deps/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt/sources.list"
  local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
              -o APT::Sandbox::User=root -qq)
  ls "$apt/lists" | grep -q Sources || apt-get "${opts[@]}" update
  # The Linux library's own version when the archive still has it, else the release's.
  # (Only the release's sources: the security archive's source files are not
  # always reachable from here.)
  (cd "$deps/src" && rm -f "$package"_*.dsc &&
    { apt-get "${opts[@]}" source --download-only "$package=$version" >/dev/null 2>&1 ||
      apt-get "${opts[@]}" source --download-only "$package" >/dev/null; } &&
    rm -rf "$package" && dpkg-source -x "$package"_*.dsc "$package" >/dev/null)
}

# Configures, builds and installs a CMake project in $deps/build/NAME with
# $jobs jobs, its output shown only when a step fails. The command given
# configures it: cmake or emcmake cmake, with -S and the options.
cmake_dependency() {  # name configure-command...
  local name=$1
  shift
  local dir=$deps/build/$name log=$deps/build/$name.log
  mkdir -p "$deps/build"
  { "$@" -B "$dir" && cmake --build "$dir" -j "$jobs" && cmake --install "$dir"; } >"$log" 2>&1 ||
    { cat "$log" >&2; return 1; }
}
