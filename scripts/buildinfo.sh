#!/usr/bin/env bash
# Prints the record of what builds a release, for BUILDINFO: the commit and its time,
# the Debian release, the version of every package whose files go into the bytes (the
# compilers and linkers, the libraries and headers, the fonts, the packaging tools), and
# the pinned source tarballs with their SHA-256. Another builder whose bytes differ sees
# here why. Nothing in it names this machine, its folders or the day of the build.
#   scripts/buildinfo.sh WINDOWS_LIBRARIES_FOLDER BUILD_ROOT_PACKAGES
# BUILD_ROOT_PACKAGES lists the Debian 12 packages the Linux build for every distribution
# is built with (scripts/portable.sh writes it).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=$1
root_packages=$2

# The packages, found from the files the build runs and reads: so the real compiler's
# package is named (g++-12, say), not only the default's.
files=(
  "$(gcc -print-prog-name=cc1plus)" "$(gcc -print-prog-name=cc1)" "$(command -v ld)"
  "$(g++ -print-file-name=libstdc++.so)" "$(gcc -print-file-name=libgcc.a)" /usr/include/stdio.h
  "/usr/include/c++/$(gcc -dumpversion)/vector"
  "$(x86_64-w64-mingw32-g++-posix -print-prog-name=cc1plus)" "$(x86_64-w64-mingw32-gcc-posix -print-prog-name=ld)"
  "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++.a)" /usr/x86_64-w64-mingw32/include/windows.h
  /usr/x86_64-w64-mingw32/lib/libwinpthread.a "$(command -v x86_64-w64-mingw32-windres)"
)
packages=(
  cmake ninja-build dpkg-dev dpkg gzip python3-fonttools nsis nsis-common icoutils p7zip-full
  libglfw3-dev libgl-dev libfreetype-dev libcurl4-openssl-dev nettle-dev nlohmann-json3-dev
  libcpp-httplib-dev libssl-dev libc6-dev fonts-dejavu-core fonts-noto-color-emoji
  "$(dpkg-query -S "$(readlink -f /usr/bin/python3)" | cut -d: -f1)"
)
for f in "${files[@]}"; do
  packages+=("$(dpkg-query -S "$(readlink -f "$f")" | cut -d: -f1 | head -n 1)")
done

echo "Commit: $(git -C "$root" rev-parse HEAD)"
echo "SOURCE_DATE_EPOCH: $(git -C "$root" log -1 --format=%ct)"
echo "Release: $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "Architecture: $(dpkg --print-architecture)"
echo "Packages:"
dpkg-query -W -f='  ${Package} ${Version} ${Architecture}\n' "${packages[@]}" | LC_ALL=C sort -u
echo "Packages of the build root of the Linux build for every distribution (Debian 12):"
sed 's/^/  /' "$root_packages"
echo "Source tarballs (name, file, SHA-256):"
sed 's/^/  /' "$root/.cache/imgui/.pin"
sed 's/^/  /' "$prefix/.pins"
