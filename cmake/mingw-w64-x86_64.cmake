# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads,
# for std::thread). Everything links statically, so the programs need no DLL
# beyond Windows' own. Tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-ranlib CACHE FILEPATH "")

# The mingw sysroot, and a prefix of libraries cross-built for it
# (scripts/build-windows.sh puts the image libraries and GoogleTest there).
set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${QUORVANE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVANE_WINDOWS_DEPS)

# libgcc, libstdc++ and winpthread inside the executable.
# binmode.o: files open in binary mode unless asked otherwise, whatever the
# call (fopen's text mode turns LF into CR LF and stops reading at ^Z).
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ /usr/${_triple}/lib/binmode.o")
set(ZLIB_USE_STATIC_LIBS ON)

# Tests run under Wine, in a prefix inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
# Listing the tests at build time would start Wine once per test program.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
