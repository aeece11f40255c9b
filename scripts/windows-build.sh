#!/bin/bash
# Runs inside the build root that scripts/windows-release.sh makes and enters, with the
# tree at /src, the output folder at /out, the pinned tarballs at /downloads and the
# libraries' folder at /libraries: cross-builds the libraries once (the folder is named
# by what builds them), then the program, its installer and its zip into /out/build, and
# copies those two into /out.
set -euo pipefail
# The names the compiler packages' alternatives give the posix compilers on an installed
# system, which an unpacked root lacks: windres preprocesses with x86_64-w64-mingw32-gcc.
mkdir -p /tmp/alternatives
for tool in gcc g++; do ln -sf "/usr/bin/x86_64-w64-mingw32-$tool-posix" "/tmp/alternatives/x86_64-w64-mingw32-$tool"; done
export PATH=/tmp/alternatives:$PATH
/src/scripts/libraries.sh windows /downloads /libraries /tmp/libraries
cmake -S /src -B /out/build -G Ninja -DCMAKE_TOOLCHAIN_FILE=/src/cmake/mingw64.cmake -DZELK_WINDOWS_PREFIX=/libraries \
  -DBUILD_TESTING=OFF -DZELK_CCACHE=OFF >/dev/null
cmake --build /out/build -j"$(nproc)" --target windows_zip windows_installer
cp /out/build/zelk-wallet-*-windows-x64-setup.exe /out/build/zelk-wallet-*-windows-x64.zip /out/
