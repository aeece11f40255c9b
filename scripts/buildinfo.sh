#!/usr/bin/env bash
# Prints the record of what builds a release, for BUILDINFO: the commit and its time,
# the Debian release, the packages of the two build roots (the Debian package's and the
# Linux build's for every distribution), the version of every host package whose files
# go into the Windows files (the cross compilers and linkers, the fonts, the packaging
# tools), and the pinned source tarballs with their SHA-256. Another builder whose bytes
# differ sees here why. Nothing in it names this machine, its folders or the day of the
# build.
#   scripts/buildinfo.sh WINDOWS_LIBRARIES_FOLDER PACKAGE_ROOT_PACKAGES PORTABLE_ROOT_PACKAGES
# The roots' lists are those scripts/package.sh and scripts/portable.sh write.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=$1
package_root=$2
portable_root=$3

# The packages, found from the files the build runs and reads: so the real compiler's
# package is named, not only the default's.
files=(
  "$(x86_64-w64-mingw32-g++-posix -print-prog-name=cc1plus)" "$(x86_64-w64-mingw32-gcc-posix -print-prog-name=ld)"
  "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++.a)" /usr/x86_64-w64-mingw32/include/windows.h
  /usr/x86_64-w64-mingw32/lib/libwinpthread.a "$(command -v x86_64-w64-mingw32-windres)"
)
packages=(
  cmake ninja-build python3-fonttools nsis nsis-common icoutils p7zip-full fonts-dejavu-core fonts-noto-color-emoji
  "$(dpkg-query -S "$(readlink -f /usr/bin/python3)" | cut -d: -f1)"
)
for f in "${files[@]}"; do
  packages+=("$(dpkg-query -S "$(readlink -f "$f")" | cut -d: -f1 | head -n 1)")
done

echo "Commit: $(git -C "$root" rev-parse HEAD)"
echo "SOURCE_DATE_EPOCH: $(git -C "$root" log -1 --format=%ct)"
echo "Release: $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "Architecture: $(dpkg --print-architecture)"
echo "Packages of the build root of the Debian package:"
sed 's/^/  /' "$package_root"
echo "Packages of the build root of the Linux build for every distribution (Debian 12):"
sed 's/^/  /' "$portable_root"
echo "Packages of this host that build the Windows files:"
dpkg-query -W -f='  ${Package} ${Version} ${Architecture}\n' "${packages[@]}" | LC_ALL=C sort -u
echo "Source tarballs (name, file, SHA-256):"
sed 's/^/  /' "$root/.cache/imgui/.pin"
sed 's/^/  /' "$prefix/.pins"
