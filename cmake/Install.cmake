# Install layout of the Linux desktop application and its .deb package.
# Name and version come from project() in the top-level CMakeLists.txt.

include(${CMAKE_CURRENT_LIST_DIR}/Windows.cmake)

if(NOT TARGET quorvane)
  return()
endif()

include(GNUInstallDirs)

# Folders 0755 whatever the umask of whoever installs or packs: Debian wants
# them so, and lintian says so.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Date of the release named by PROJECT_VERSION, for the AppStream entry and
# the man pages.
set(QUORVANE_RELEASE_DATE 2026-12-20)

set(_linux ${PROJECT_SOURCE_DIR}/resources/linux)
set(_icons ${PROJECT_SOURCE_DIR}/resources/icons/app)

configure_file(${_linux}/${QUORVANE_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/${QUORVANE_APP_ID}.metainfo.xml @ONLY)

install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quorvane-convert)
  install(TARGETS quorvane-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The compilers' version strings (.comment) in the installed programs, which
# Debian's own strip takes out and cpack's does not; nothing reads them.
if(CMAKE_OBJCOPY)
  foreach(program quorvane quorvane-convert)
    if(TARGET ${program})
      install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                    COMMAND_ERROR_IS_FATAL ANY)")
    endif()
  endforeach()
endif()
install(FILES ${_linux}/${QUORVANE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/${QUORVANE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 256)
  install(FILES ${_icons}/quorvane-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${QUORVANE_APP_ID}.png)
endforeach()
install(FILES ${_icons}/quorvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${QUORVANE_APP_ID}.svg)
# File types of the pictures, their icons, and thumbnails made by the converter.
install(FILES ${_linux}/quorvane-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME quorvane.xml)
set(_mime_icons ${PROJECT_SOURCE_DIR}/resources/icons/mime)
foreach(type 53c atr scr)
  foreach(size 16 32 48 256)
    install(FILES ${_mime_icons}/zx-picture-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/mimetypes
            RENAME application-x-zx-${type}.png)
  endforeach()
  install(FILES ${_mime_icons}/zx-picture.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes
          RENAME application-x-zx-${type}.svg)
endforeach()
if(TARGET quorvane-convert)
  install(FILES ${_linux}/quorvane.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
endif()
# The licence goes in as Debian's machine-readable copyright file.
include(${CMAKE_CURRENT_LIST_DIR}/Docs.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
