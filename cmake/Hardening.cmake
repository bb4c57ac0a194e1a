# Debian's hardening flags, as dpkg-buildflags gives them with every feature
# on: _FORTIFY_SOURCE, the strong stack protector, format checks, and a
# read-only relocation table bound at start (-z relro -z now). They go on
# quorvane_warnings, which every target of the project links, so the release,
# the package and the benchmarks are built alike. The build type keeps
# choosing -O and -g. Without dpkg-buildflags, the same flags as Debian 12's.

option(QUORVANE_HARDEN "Build with Debian's hardening flags" ON)
if(NOT QUORVANE_HARDEN OR QUORVANE_SANITIZE OR WIN32 OR EMSCRIPTEN)
  return()
endif()

set(_cppflags -Wdate-time -D_FORTIFY_SOURCE=2)
set(_cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
set(_ldflags -Wl,-z,relro -Wl,-z,now)
find_program(QUORVANE_DPKG_BUILDFLAGS dpkg-buildflags)
if(QUORVANE_DPKG_BUILDFLAGS)
  foreach(kind cppflags cxxflags ldflags)
    string(TOUPPER ${kind} _name)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${QUORVANE_DPKG_BUILDFLAGS} --get ${_name}
      OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
    if(_status EQUAL 0)
      separate_arguments(_flags UNIX_COMMAND "${_flags}")
      # Optimisation, debug information and path maps stay the build type's.
      list(FILTER _flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
      set(_${kind} ${_flags})
    endif()
  endforeach()
endif()
list(JOIN _cppflags " " _shown)
list(JOIN _cxxflags " " _more)
list(JOIN _ldflags " " _link)
message(STATUS "Hardening: ${_shown} ${_more}; linking ${_link}")

# glibc's fortified functions need an optimised build; a Debug one only warns.
target_compile_options(quorvane_warnings INTERFACE
                       "$<$<NOT:$<CONFIG:Debug>>:${_cppflags}>" ${_cxxflags})
target_link_options(quorvane_warnings INTERFACE ${_ldflags})
