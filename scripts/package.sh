#!/usr/bin/env bash
# Builds the Debian package, build-package/zelk-wallet_VERSION_amd64.deb, with Debian's
# own hardening flags; install it with `sudo apt-get install ./build-package/zelk-wallet_*.deb`.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/bootstrap.sh" package
out="$root/build-package"

# shellcheck source=debian-flags.sh
. "$root/scripts/debian-flags.sh"
debian_flags
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out" -j"$(nproc)"
(cd "$out" && cpack -G DEB >/dev/null)
ls "$out"/zelk-wallet_*.deb
