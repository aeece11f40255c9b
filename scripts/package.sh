#!/usr/bin/env bash
# Builds the Debian package of this host's release, OUT/zelk-wallet_VERSION+debN_amd64.deb
# (OUT is build-package unless named); install it with
# `sudo apt-get install ./build-package/zelk-wallet_*.deb`.
#   scripts/package.sh [--fresh] [OUT] | --download
# It is built in a build root of the host's release: that release's newest packages (its
# suite, its updates and its security suite), unpacked into the download folder once and
# reused, are the compilers, CMake, the headers, the fonts and the packaging tools, with
# Debian's hardening flags. So nothing of the host's own packages reaches the package, and
# two builders of one release on the same day make the same bytes.
# --fresh asks Debian's archive for the newest packages first (a release does), and makes
# a new root when they differ; else the root made last is taken as it is.
# --download only fetches what --fresh would build from, into the download folder.
# Needs no root: as another user it enters the build root through a user namespace.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib/build-root.sh"
build_root_arguments "usage: scripts/package.sh [--fresh] [OUT] | --download" "$root/build-package" "$@"
root_name=package
root_suite=$(host_suite)
# The fonts with what they depend on: Debian 13 has DejaVu's monospaced faces in a
# package of their own, fonts-dejavu-mono.
root_packages=('?essential' g++ cmake ninja-build python3 xz-utils pkg-config dpkg-dev file libglfw3-dev libgl-dev
               libfreetype-dev libcurl4-openssl-dev libssl-dev nettle-dev nlohmann-json3-dev libcpp-httplib-dev
               libatk1.0-dev libdbus-1-dev libqrencode-dev fonts-dejavu-core fonts-noto-color-emoji)
# The font subsetter as it is, as in the Linux build for every distribution (its optional
# helpers would bring a numeric Python stack that subsetting does not use).
root_files=(python3-fonttools)
build_root_ready
"$root/scripts/bootstrap.sh"  # the toolkit's source, which the tree holds
rm -f "$out"/zelk-wallet_*.deb
build_root_build scripts/lib/package-build.sh
ls "$out"/zelk-wallet_*.deb
