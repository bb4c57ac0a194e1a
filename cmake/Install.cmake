# Install layout of the Linux desktop application and its .deb package.
# Name and version come from project() in the top-level CMakeLists.txt.

include(${CMAKE_CURRENT_LIST_DIR}/Windows.cmake)

if(NOT TARGET quorvane)
  return()
endif()

include(GNUInstallDirs)

set(QUORVANE_APP_ID io.github.quorvane.Quorvane)
# Date of the release named by PROJECT_VERSION, for the AppStream entry.
set(QUORVANE_RELEASE_DATE 2026-12-20)

set(_linux ${PROJECT_SOURCE_DIR}/resources/linux)
set(_icons ${PROJECT_SOURCE_DIR}/resources/icons/app)

configure_file(${_linux}/${QUORVANE_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/${QUORVANE_APP_ID}.metainfo.xml @ONLY)

install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
