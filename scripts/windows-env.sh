# Sourced by build-windows.sh and windows-deps.sh from the project root: the
# build folder ($BUILD_DIR, default build-windows) made absolute, its deps
# folder, the job count ($JOBS), the mingw-w64 triple, and the CMake options
# of a cross-build whose libraries are installed in, and found in, the deps
# prefix.
root=$(pwd)
build_dir=${BUILD_DIR:-build-windows}
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
deps=$build_dir/deps
jobs=${JOBS:-$(nproc)}
triple=x86_64-w64-mingw32

toolchain=$root/cmake/mingw-w64-x86_64.cmake
cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$deps/prefix" -DQUORVANE_WINDOWS_DEPS="$deps/prefix")
