#!/usr/bin/env bash
# Prints the record of what builds a release, for BUILDINFO: the commit and its time,
# the Debian release, every package of the three build roots the files are built in (the
# Debian package's and the Windows files', of that release, and the Linux build's for
# every distribution, of Debian 12), and the pinned source tarballs with their SHA-256.
# Another builder whose bytes differ sees here why. Nothing in it names this machine, its
# folders, its own packages or the day of the build.
#   scripts/lib/buildinfo.sh WINDOWS_LIBRARIES_FOLDER PACKAGE_ROOT_PACKAGES WINDOWS_ROOT_PACKAGES PORTABLE_ROOT_PACKAGES
# The roots' lists are those scripts/package.sh, windows-release.sh and portable.sh write.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -eq 4 ] || { echo "usage: scripts/lib/buildinfo.sh WINDOWS_LIBRARIES PACKAGE_ROOT WINDOWS_ROOT PORTABLE_ROOT" >&2; exit 2; }
prefix=$1

echo "Commit: $(git -C "$root" rev-parse HEAD)"
echo "SOURCE_DATE_EPOCH: $(git -C "$root" log -1 --format=%ct)"
echo "Release: $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "Architecture: $(dpkg --print-architecture)"
for root_list in "Debian package:$2" "Windows files:$3" "Linux build for every distribution (Debian 12):$4"; do
  echo "Packages of the build root of the ${root_list%%:*}:"
  sed 's/^/  /' "${root_list#*:}"
done
echo "Source tarballs (name, file, SHA-256):"
sed 's/^/  /' "$root/.cache/imgui/.pin"
sed 's/^/  /' "$prefix/.pins"
