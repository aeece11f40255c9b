#!/bin/bash
# Runs inside the Debian 12 build root that scripts/portable.sh makes and enters, with the
# tree at /src, the output folder at /out, the pinned tarballs at /downloads and the
# libraries' folder at /libraries: builds the libraries once (the folder is named by what
# builds them), then the program, into /out/build, and its tarball into /out.
set -euo pipefail
. /src/scripts/lib/debian-flags.sh
# Debian's hardening for every object, the libraries' too, since they are linked in, with
# the two features Debian 12's dpkg-buildflags is too old to know (Debian 13's hardening
# has them: stack clash protection and branch protection); no debugging information,
# which the program ships without, and no build folder mapped (the root's folders are the
# same on every machine); the linker dropping libraries the program does not use.
newer_hardening="-fstack-clash-protection -fcf-protection"
DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g DEB_CFLAGS_MAINT_APPEND=$newer_hardening \
  DEB_CXXFLAGS_MAINT_APPEND=$newer_hardening DEB_LDFLAGS_MAINT_APPEND=-Wl,--as-needed \
  debian_flags reproducible=-fixfilepath,-fixdebugpath

/src/scripts/lib/libraries.sh linux /downloads /libraries /tmp/libraries

cmake -S /src -B /out/build -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DZELK_CCACHE=OFF \
  -DZELK_PORTABLE_PREFIX=/libraries -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build /out/build -j"$(nproc)" --target portable_tarball
cp /out/build/zelk-wallet-*-linux-x86_64.tar.gz /out/
