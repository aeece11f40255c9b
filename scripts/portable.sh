#!/usr/bin/env bash
# Builds the Linux program for every distribution, OUT/zelk-wallet-VERSION-linux-x86_64.tar.gz,
# the same bytes on any host:
#   scripts/portable.sh [--fresh] OUT
# It is built in a build root of Debian 12 (glibc 2.36, GCC 12, whose programs need glibc
# 2.34 and GLIBCXX 3.4.29: Ubuntu 22.04, Fedora 35, RHEL 9 and later): Debian 12's
# packages, unpacked into the download folder once and reused, are the compilers, CMake,
# Python, the fonts and the headers, whichever release the host runs. The libraries that
# not every desktop has are linked in: GLFW, libcurl, FreeType, libpng and zlib built from
# the pins of library-pins.sh (linux_pins), OpenSSL and Nettle from the root's own
# packages. The screen reader's module is built against the root's ATK and GLib headers,
# held to the oldest versions those systems have, and takes the libraries from the
# system it runs on.
# --fresh asks Debian's archive for its newest Debian 12 packages first (a release does),
# and makes a new root when they differ; else the root made last is taken as it is.
# --download only fetches what --fresh would build from, into the download folder.
# Needs no root: as another user it enters the build root through a user namespace.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/build-root.sh"
build_root_arguments "usage: scripts/portable.sh [--fresh] OUT | --download" "" "$@"

# What the root holds: the essential packages and the build's, with all they depend on;
# the font subsetter and the fonts as they are (the subsetter's optional helpers would
# bring a numeric Python stack that subsetting does not use).
root_name=portable
root_suite=bookworm
root_packages=('?essential' g++ cmake ninja-build python3 xz-utils pkg-config dpkg-dev libssl-dev nettle-dev
               nlohmann-json3-dev libgl-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxi-dev
               libxext-dev libatk1.0-dev libdbus-1-dev)
root_files=(python3-fonttools fonts-dejavu-core fonts-noto-color-emoji)
root_key=$(cat "${BASH_SOURCE[0]}" "$root/scripts/build-root.sh" | sha256sum | cut -c1-12)

# --download: what a build root of the newest packages needs, fetched, and nothing made.
if [ -n "$download_only" ]; then
  build_root_download
  fetch_pins "${linux_pins[@]}"
  exit 0
fi
build_root_ready ${fresh:+--fresh}

# The pinned tarballs, fetched and checked here: the root reads them from /downloads.
fetch_pins "${linux_pins[@]}"

# The libraries' folder is named by what builds them: the build script, the pins and the
# root's packages.
libraries_key=$(cat "$root/scripts/portable-build.sh" "$root/scripts/libraries.sh" "$root/scripts/debian-flags.sh" \
                    "$root/scripts/library-pins.sh" "$build_root/.packages" | sha256sum | cut -c1-12)
libraries="$download/portable-libraries-$libraries_key"
mkdir -p "$libraries"

build_root_own "$out/build"
build_root_enter scripts/portable-build.sh /out:"$out" /downloads:"$download":ro /libraries:"$libraries"
# What it was built from, for a release's record, and the fonts it embeds, for a test to
# build the host's program with.
cp "$build_root/.packages" "$out/build-root.packages"
for font in dejavu/DejaVuSans.ttf dejavu/DejaVuSans-Bold.ttf dejavu/DejaVuSansMono.ttf noto/NotoColorEmoji.ttf; do
  # With the package's own time, so that the host's build subsets them only once.
  install -D -p -m 644 "$build_root/usr/share/fonts/truetype/$font" "$out/fonts/$font"
done
ls "$out"/zelk-wallet-*-linux-x86_64.tar.gz
