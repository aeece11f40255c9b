#!/bin/bash
# Runs inside the Windows build root that scripts/windows-release.sh --tests enters, with
# the tree (read-only), BUILD and the libraries' folder at the paths they have on the
# host, where ctest reads what the build writes down: the Windows programs with their
# tests, the installer and the zip, and the package test's own program, into BUILD.
#   windows-tests.sh BUILD HOST_BUILD LIBRARIES
set -euo pipefail
build=$1 host_build=$2 libraries=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tree=$(cd "$here/../.." && pwd)
. "$here/windows-compilers.sh"
# What CMake found in another library folder stays in its cache: start that afresh.
if ! grep -qxF "ZELK_WINDOWS_PREFIX:PATH=$libraries" "$build/CMakeCache.txt" 2>/dev/null; then
  rm -f "$build/CMakeCache.txt"
fi
cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/mingw64.cmake" -DBUILD_TESTING=ON \
  -DZELK_WINDOWS_PREFIX="$libraries" -DZELK_HOST_BUILD="$host_build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target all windows_zip windows_installer window_texts
