#!/usr/bin/env bash
# Prints the record of what builds a release, for BUILDINFO: the commit and its time,
# the Debian release, every package of the three build roots the files are built in,
# each with its release (the Debian package's, of the host's release; the Windows
# files', of Debian 13; the Linux build's for every distribution, of Debian 12), and the
# pinned source tarballs with their SHA-256. Another builder whose bytes differ sees here
# why. Nothing in it names this machine, its folders, its own packages or the day of the
# build.
#   scripts/lib/buildinfo.sh WINDOWS_LIBRARIES_FOLDER PACKAGE_OUT WINDOWS_OUT PORTABLE_OUT
# The OUT folders are those scripts/package.sh, windows-release.sh and portable.sh built
# into, with the record of their roots (build-root.packages, build-root.release).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -eq 4 ] || { echo "usage: scripts/lib/buildinfo.sh WINDOWS_LIBRARIES PACKAGE_OUT WINDOWS_OUT PORTABLE_OUT" >&2; exit 2; }
prefix=$1

echo "Commit: $(git -C "$root" rev-parse HEAD)"
echo "SOURCE_DATE_EPOCH: $(git -C "$root" log -1 --format=%ct)"
echo "Release: $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "Architecture: $(dpkg --print-architecture)"
for root_out in "Debian package:$2" "Windows files:$3" "Linux build for every distribution:$4"; do
  echo "Packages of the build root of the ${root_out%%:*} ($(cat "${root_out#*:}/build-root.release")):"
  sed 's/^/  /' "${root_out#*:}/build-root.packages"
done
echo "Source tarballs (name, file, SHA-256):"
sed 's/^/  /' "$root/.cache/imgui/.pin"
sed 's/^/  /' "$prefix/.pins"
