#!/usr/bin/env bash
# Builds the Linux program for every distribution, OUT/zelk-wallet-VERSION-linux-x86_64.tar.gz,
# the same bytes on any host:
#   scripts/portable.sh [--fresh] OUT
# It is built in a build root of Debian 12 (glibc 2.36, GCC 12, whose programs need glibc
# 2.34 and GLIBCXX 3.4.29: Ubuntu 22.04, Fedora 35, RHEL 9 and later): Debian 12's
# packages, unpacked into the download folder once and reused, are the compilers, CMake,
# Python, the fonts and the headers, whichever release the host runs. The libraries that
# not every desktop has are linked in: GLFW, libcurl, FreeType, libpng and zlib built from
# the pins of lib/library-pins.sh (linux_pins), OpenSSL and Nettle from the root's own
# packages; libqrencode, pinned too, is the shared library beside the program. The
# screen reader's module is built against the root's ATK and GLib headers, held to the
# oldest versions those systems have, and takes the libraries from the system it runs on.
# --fresh asks Debian's archive for its newest Debian 12 packages first (a release does),
# and makes a new root when they differ; else the root made last is taken as it is.
# --download only fetches what --fresh would build from, into the download folder.
# Needs no root: as another user it enters the build root through a user namespace.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib/build-root.sh"
build_root_arguments "usage: scripts/portable.sh [--fresh] OUT | --download" "" "$@"

# What the root holds: the essential packages and the build's, with all they depend on;
# the font subsetter and the fonts as they are (the subsetter's optional helpers would
# bring a numeric Python stack that subsetting does not use).
root_name=portable
root_suite=bookworm
root_packages=('?essential' g++ cmake ninja-build python3 xz-utils bzip2 pkg-config dpkg-dev libssl-dev nettle-dev
               nlohmann-json3-dev libgl-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxi-dev
               libxext-dev libatk1.0-dev libdbus-1-dev)
root_files=(python3-fonttools fonts-dejavu-core fonts-noto-color-emoji)
build_root_ready "${linux_pins[@]}"
build_root_libraries portable "$root/scripts/lib/portable-build.sh" "$root/scripts/lib/debian-flags.sh"
build_root_build scripts/lib/portable-build.sh /downloads:"$download":ro /libraries:"$libraries"
# The fonts it embeds, for a test to build the host's program with.
for font in dejavu/DejaVuSans.ttf dejavu/DejaVuSans-Bold.ttf dejavu/DejaVuSansMono.ttf noto/NotoColorEmoji.ttf; do
  # With the package's own time, so that the host's build subsets them only once.
  install -D -p -m 644 "$build_root/usr/share/fonts/truetype/$font" "$out/fonts/$font"
done
ls "$out"/zelk-wallet-*-linux-x86_64.tar.gz
