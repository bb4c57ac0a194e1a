# Windows build only: application icon, tool icons (200-204) and the
# common-controls manifest go into the executable's resources.

if(NOT WIN32)
  return()
endif()

enable_language(RC)
set(_win ${PROJECT_SOURCE_DIR}/resources/windows)

# The converter: its icon and a manifest with the UTF-8 code page.
if(TARGET quorvane-convert)
  target_sources(quorvane-convert PRIVATE ${_win}/quorvane-convert.rc)
  set_source_files_properties(${_win}/quorvane-convert.rc TARGET_DIRECTORY quorvane-convert
                              PROPERTIES OBJECT_DEPENDS ${_win}/quorvane-convert.manifest)
endif()

if(NOT TARGET quorvane)
  return()
endif()
target_sources(quorvane PRIVATE ${_win}/quorvane.rc)
if(MSVC)
  # The MSVC linker merges .manifest sources into the manifest it embeds.
  target_sources(quorvane PRIVATE ${_win}/quorvane.manifest)
else()
  set_source_files_properties(${_win}/quorvane.rc TARGET_DIRECTORY quorvane
                              PROPERTIES COMPILE_DEFINITIONS QUORVANE_EMBED_MANIFEST)
endif()
