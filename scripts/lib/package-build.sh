#!/bin/bash
# Runs inside the build root of the host's release that scripts/package.sh makes and
# enters, with the tree at /src and the output folder at /out: builds the program with
# Debian's hardening flags into /out/build, and the Debian package into /out.
set -euo pipefail
. /src/scripts/lib/debian-flags.sh
debian_flags
cmake -S /src -B /out/build -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DZELK_CCACHE=OFF >/dev/null
cmake --build /out/build -j"$(nproc)"
cd /out/build && cpack -G DEB -B /out/build/cpack >/dev/null
cp /out/build/cpack/zelk-wallet_*.deb /out/
