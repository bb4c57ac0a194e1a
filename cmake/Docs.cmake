# Man pages and the package's documentation files, compressed with gzip -9n
# (no name or time stamp) as Debian wants them, so the install tree and the
# .deb carry the same bytes.

find_program(QUORVANE_GZIP gzip REQUIRED)

set(_man ${PROJECT_BINARY_DIR}/man)
set(_debian ${PROJECT_SOURCE_DIR}/resources/debian)

set(_pages quorvane)
if(TARGET quorvane-convert)
  list(APPEND _pages quorvane-convert)
endif()

set(_compressed)
foreach(page IN LISTS _pages)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1.in ${_man}/${page}.1 @ONLY)
  list(APPEND _compressed ${_man}/${page}.1.gz)
endforeach()
configure_file(${_debian}/changelog ${_man}/changelog COPYONLY)

# Debian's machine-readable copyright, its licence text taken from LICENSE:
# the notice line gives the copyright, the rest is indented one space, with
# "." for blank lines.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _licence)
string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]*)\n" _ "${_licence}")
set(QUORVANE_COPYRIGHT ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*\nCopyright [^\n]*\n\n+" "" _licence "${_licence}")
string(STRIP "${_licence}" _licence)
string(REPLACE "\n" "\n " _licence " ${_licence}")
string(REPLACE "\n \n" "\n .\n" QUORVANE_LICENSE_TEXT "${_licence}")
configure_file(${_debian}/copyright.in ${_man}/copyright @ONLY)
list(APPEND _compressed ${_man}/changelog.gz)

foreach(gz IN LISTS _compressed)
  string(REGEX REPLACE "\\.gz$" "" plain ${gz})
  get_filename_component(name ${plain} NAME)
  add_custom_command(OUTPUT ${gz}
                     COMMAND ${QUORVANE_GZIP} -9nkf ${name}
                     WORKING_DIRECTORY ${_man}
                     DEPENDS ${plain}
                     VERBATIM)
endforeach()
add_custom_target(quorvane_docs ALL DEPENDS ${_compressed})

list(FILTER _compressed INCLUDE REGEX "\\.1\\.gz$")
install(FILES ${_compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_man}/changelog.gz ${_man}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
