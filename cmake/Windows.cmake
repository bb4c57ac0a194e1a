# Windows build only: application icon, the picture files' icon (2), tool
# icons (200-204), the version resource and the manifests go into the
# executables' resources.

if(NOT WIN32)
  return()
endif()

enable_language(RC)
set(_win ${PROJECT_SOURCE_DIR}/resources/windows)
# The version resource reads its numbers from project().
set(_version QUORVANE_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
             QUORVANE_VERSION_MINOR=${PROJECT_VERSION_MINOR}
             QUORVANE_VERSION_PATCH=${PROJECT_VERSION_PATCH})

# The converter: its own icon, its version and a manifest with the UTF-8 code page.
if(TARGET quorvane-convert)
  target_sources(quorvane-convert PRIVATE ${_win}/quorvane-convert.rc)
  set_source_files_properties(${_win}/quorvane-convert.rc TARGET_DIRECTORY quorvane-convert
    PROPERTIES COMPILE_DEFINITIONS "${_version}"
               OBJECT_DEPENDS "${_win}/quorvane-convert.manifest;${_win}/version.rc;${_win}/quorvane-convert.ico")
endif()

if(NOT TARGET quorvane)
  return()
endif()
target_sources(quorvane PRIVATE ${_win}/quorvane.rc)
set(_depends ${_win}/version.rc ${_win}/quorvane.ico ${_win}/zx-picture.ico ${_win}/fill.ico
             ${_win}/pick.ico ${_win}/pen.ico ${_win}/line.ico ${_win}/circle.ico
             ${_win}/quorvane.manifest)
set_source_files_properties(${_win}/quorvane.rc TARGET_DIRECTORY quorvane
                            PROPERTIES COMPILE_DEFINITIONS "${_version}" OBJECT_DEPENDS "${_depends}")
