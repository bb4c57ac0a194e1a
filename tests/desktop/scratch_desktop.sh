# Sourced by the desktop tests: installs the build tree into a scratch root
# and points the freedesktop lookups at it alone, as a session that has the
# package installed sees them. Sets scratch (the folder, which the caller
# removes) and usr.
#   install_scratch BUILD_DIR FOLDER
install_scratch() {
  scratch=$2
  DESTDIR=$scratch/root cmake --install "$1" --prefix /usr >/dev/null
  usr=$scratch/root/usr
  # The types freedesktop.org defines and nothing else: no other package of
  # this machine (Fuse declares .tap) may decide the answers.
  mkdir -p "$scratch/base/mime/packages" "$scratch/home"
  cp /usr/share/mime/packages/freedesktop.org.xml "$scratch/base/mime/packages/"
  # (It notes that these folders are not in XDG_DATA_DIRS yet.)
  update-mime-database "$scratch/base/mime" 2>/dev/null
  update-mime-database "$usr/share/mime" 2>/dev/null
  # dpkg's trigger builds the desktop entries' cache on a real install.
  update-desktop-database "$usr/share/applications"
  export XDG_DATA_DIRS=$usr/share:$scratch/base XDG_DATA_HOME=$scratch/home/.local/share
  export XDG_CONFIG_HOME=$scratch/home/.config XDG_CACHE_HOME=$scratch/home/.cache
  export HOME=$scratch/home PATH=$usr/bin:$PATH
}
