#!/usr/bin/env bash
# The libraries the Windows programs link (windows_pins in library-pins.sh): their
# download from Debian's source archive, and their static cross-build (libraries.sh).
#   scripts/windows-deps.sh
# Prints the folder they are installed in, DOWNLOAD/mingw64-KEY, KEY naming the scripts,
# the pins and the toolchain file, so later runs and other clones on this machine reuse
# it; builds nothing when that folder is complete. Its progress goes to standard error.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/debian-source.sh"

# Named by what builds them: the scripts, the pins and the toolchain file.
key=$(cat "${BASH_SOURCE[0]}" "$root/scripts/libraries.sh" "$root/scripts/library-pins.sh" "$root/cmake/mingw64.cmake" |
      sha256sum | cut -c1-12)
prefix="$download/mingw64-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
# From here on standard output is the build's messages' too: the folder's name is printed
# on the original one, at the end.
exec 3>&1 1>&2

fetch_pins "${windows_pins[@]}"
work=$(mktemp -d "$download/mingw64-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$root/scripts/libraries.sh" windows "$download" "$prefix" "$work"
# Folders of other pins are left alone: another clone, at another commit, may use one.
echo "$prefix" >&3
