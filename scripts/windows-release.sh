#!/usr/bin/env bash
# Builds the Windows installer and zip of a release, OUT/zelk-wallet-VERSION-windows-x64-setup.exe
# and OUT/zelk-wallet-VERSION-windows-x64.zip, in a build root of the host's release:
#   scripts/windows-release.sh [--fresh] OUT | --download | --libraries
# The root holds that release's newest MinGW-w64, NSIS, icoutils, CMake, Python, font
# subsetter and fonts (its suite, its updates and its security suite), unpacked into the
# download folder once and reused, as the Debian package's root is (package.sh); the
# libraries are cross-built there from the pins of lib/library-pins.sh (windows_pins), once
# for each root. So the host's own tools reach no file that ships. --fresh and --download
# are package.sh's.
# --libraries builds only the libraries, in the root made last (or a new one), and prints
# their folder: the test command's Windows stage links its programs with them, so that a
# release after it builds them no more.
# Needs no root: as another user it enters the build root through a user namespace.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib/build-root.sh"
usage="usage: scripts/windows-release.sh [--fresh] OUT | --download | --libraries"
libraries_only=""
if [ "${1:-}" = --libraries ]; then
  [ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
  libraries_only=1 fresh="" download_only=""
  # Standard output is for the folder's name alone.
  exec 3>&1 1>&2
else
  build_root_arguments "$usage" "" "$@"
fi
root_name=windows
root_suite=$(host_suite)
root_packages=('?essential' g++-mingw-w64-x86-64-posix mingw-w64-tools cmake ninja-build python3 xz-utils nsis icoutils
               fonts-dejavu-core fonts-noto-color-emoji)
root_files=(python3-fonttools)
build_root_ready "${windows_pins[@]}"
build_root_libraries windows "$root/scripts/lib/windows-build.sh" "$root/scripts/lib/windows-libraries.sh" "$root/cmake/mingw64.cmake"
if [ -n "$libraries_only" ]; then
  if [ ! -f "$libraries/.complete" ]; then
    # The build writes its record in OUT, which nobody reads here.
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    build_root_build scripts/lib/windows-libraries.sh /downloads:"$download":ro /libraries:"$libraries"
  fi
  echo "$libraries" >&3
  exit 0
fi
"$root/scripts/bootstrap.sh"  # the toolkit's source, which the tree holds
rm -f "$out"/zelk-wallet-*-windows-x64*
build_root_build scripts/lib/windows-build.sh /downloads:"$download":ro /libraries:"$libraries"
echo "$libraries" >"$out/libraries"  # for the release's record of the pins they were built from
ls "$out"/zelk-wallet-*-windows-x64-setup.exe "$out"/zelk-wallet-*-windows-x64.zip
