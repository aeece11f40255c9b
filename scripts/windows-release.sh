#!/usr/bin/env bash
# Builds the Windows installer and zip of a release, OUT/zelk-wallet-VERSION-windows-x64-setup.exe
# and OUT/zelk-wallet-VERSION-windows-x64.zip, the same bytes on any host:
#   scripts/windows-release.sh [--fresh] OUT | --download | --tests BUILD HOST_BUILD
# It is built in a build root of one Debian release whichever release the host runs,
# Debian 13 (trixie): its newest MinGW-w64 (12, whose headers and import libraries have
# UI Automation), NSIS, icoutils, CMake, Python, font subsetter and fonts (its suite, its
# updates and its security suite), unpacked into the download folder once and reused, as
# the Debian package's root is (package.sh); the libraries are cross-built there from the
# pins of lib/library-pins.sh (windows_pins), once for each root. So the host's own tools
# reach no file that ships. --fresh and --download are package.sh's.
# --tests builds the Windows programs with their tests, the installer and the zip into
# BUILD, a folder of the tree, with the same root and libraries (the root made last, or a
# new one): the test command's Windows stage runs them on the host under Wine, against
# HOST_BUILD's local node and layout. A release after it builds the libraries no more.
# Needs no root: as another user it enters the build root through a user namespace.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib/build-root.sh"
usage="usage: scripts/windows-release.sh [--fresh] OUT | --download | --tests BUILD HOST_BUILD"
tests=""
if [ "${1:-}" = --tests ]; then
  [ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }
  tests=1 fresh="" download_only=""
  mkdir -p "$2"
  build=$(cd "$2" && pwd) host_build=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
else
  build_root_arguments "$usage" "" "$@"
fi
root_name=windows
# The one release the Windows files are built with.
root_suite=trixie
root_packages=('?essential' g++-mingw-w64-x86-64-posix mingw-w64-tools cmake ninja-build python3 xz-utils bzip2 nsis icoutils
               fonts-dejavu-core fonts-noto-color-emoji)
root_files=(python3-fonttools)
build_root_ready "${windows_pins[@]}"
build_root_libraries windows "$root/scripts/lib/windows-build.sh" "$root/scripts/lib/windows-libraries.sh" \
  "$root/scripts/lib/windows-compilers.sh" "$root/cmake/mingw64.cmake"
"$root/scripts/bootstrap.sh"  # the toolkit's source, which the tree holds
if [ -n "$tests" ]; then
  if [ ! -f "$libraries/.complete" ]; then
    # The build writes its record in OUT, which nobody reads here.
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    build_root_build scripts/lib/windows-libraries.sh /downloads:"$download":ro /libraries:"$libraries"
  fi
  build_root_claim "$build"
  # The tree as it is, BUILD to write in, the libraries, and the host's fonts: the pictures
  # of the Windows window are compared with the host build's, which takes those.
  build_root_run "$root":ro "$build" "$libraries":ro /usr/share/fonts/truetype:ro -- \
    "$root/scripts/lib/windows-tests.sh" "$build" "$host_build" "$libraries"
  exit 0
fi
rm -f "$out"/zelk-wallet-*-windows-x64*
build_root_build scripts/lib/windows-build.sh /downloads:"$download":ro /libraries:"$libraries"
echo "$libraries" >"$out/libraries"  # for the release's record of the pins they were built from
ls "$out"/zelk-wallet-*-windows-x64-setup.exe "$out"/zelk-wallet-*-windows-x64.zip
