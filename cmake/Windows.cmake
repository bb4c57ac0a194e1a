# Windows build only: application icon, tool icons (200-204) and the
# common-controls manifest go into the executable's resources.

if(NOT WIN32 OR NOT TARGET quorvane)
  return()
endif()

enable_language(RC)
set(_win ${PROJECT_SOURCE_DIR}/resources/windows)
target_sources(quorvane PRIVATE ${_win}/quorvane.rc)
if(MSVC)
  # The MSVC linker merges .manifest sources into the manifest it embeds.
  target_sources(quorvane PRIVATE ${_win}/quorvane.manifest)
else()
  set_source_files_properties(${_win}/quorvane.rc TARGET_DIRECTORY quorvane
                              PROPERTIES COMPILE_DEFINITIONS QUORVANE_EMBED_MANIFEST)
endif()
