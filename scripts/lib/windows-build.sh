#!/bin/bash
# Runs inside the build root that scripts/windows-release.sh makes and enters, with the
# tree at /src, the output folder at /out, the pinned tarballs at /downloads and the
# libraries' folder at /libraries: the libraries (windows-libraries.sh), then the program,
# its installer and its zip into /out/build, and those two copied into /out.
set -euo pipefail
. /src/scripts/lib/windows-libraries.sh
cmake -S /src -B /out/build -G Ninja -DCMAKE_TOOLCHAIN_FILE=/src/cmake/mingw64.cmake -DZELK_WINDOWS_PREFIX=/libraries \
  -DBUILD_TESTING=OFF -DZELK_CCACHE=OFF >/dev/null
cmake --build /out/build -j"$(nproc)" --target windows_zip windows_installer
cp /out/build/zelk-wallet-*-windows-x64-setup.exe /out/build/zelk-wallet-*-windows-x64.zip /out/
