# .deb package of the install tree: `cpack` in the build directory.

set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_CONTACT "Quorvane developers <quorvane@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvane paints ZX Spectrum \"53c\" pictures: attribute-only screens whose\n\
pixel bitmap is a fixed checkerboard, so that each 8 x 8 cell shows as one\n\
mixed colour. It opens .53c and .atr files and saves .53c, .atr, .scr, .tap\n\
(with a loader that shows the picture), BMP and PNG.")
if(TARGET quorvane-convert)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\n\n\
quorvane-convert, beside the editor, converts from the command line, one file\n\
or a whole batch: images (PNG, JPEG, GIF, BMP, ...) into 53c pictures matched\n\
against the editor's palette, and pictures into every format the editor\n\
saves, plus TZX tapes and WAV sound for a real Spectrum's EAR socket.\n\n\
The desktop learns the picture files' types, and file managers show them as\n\
thumbnails, made by the converter.")
endif()
set(CPACK_PACKAGE_HOMEPAGE_URL https://github.com/quorvane/quorvane)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt loads its X11 platform plugin at run time, so no library link names it;
# libqt6gui6 only recommends it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)

include(CPack)
