#!/usr/bin/env bash
# The libraries the Windows programs link (pinned in library-pins.sh): their download
# from Debian's source archive, and their static cross-build.
#   scripts/windows-deps.sh
# Prints the folder they are installed in, DOWNLOAD/mingw64-KEY, KEY naming this script,
# the pins and the toolchain file, so later runs and other clones on this
# machine reuse it; builds nothing when that folder is complete. Its progress goes to
# standard error.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/debian-source.sh"
. "$root/scripts/library-pins.sh"

key=$(cat "${BASH_SOURCE[0]}" "$root/scripts/library-pins.sh" "$root/cmake/mingw64.cmake" | sha256sum | cut -c1-12)
prefix="$download/mingw64-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
# From here on standard output is the build's messages' too: the folder's name is printed
# on the original one, at the end.
exec 3>&1 1>&2

echo "windows-deps: cross-building the Windows libraries into $prefix"
jobs=$(nproc)
mkdir -p "$download"
work=$(mktemp -d "$download/mingw64-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"

for name in "${!pins[@]}"; do
  read -r package file sha256 <<<"${pins[$name]}"
  fetch_source "$package" "$file" "$sha256"
done
unpack() {  # unpack NAME: that pin's tarball in a folder of its own, printed
  local file
  read -r _ file _ <<<"${pins[$1]}"
  mkdir -p "$work/$1"
  tar -xf "$download/$file" -C "$work/$1" --strip-components=1
  echo "$work/$1"
}

# The objects name no folder of this machine and no time, so that two builds of the same
# pins give the same libraries byte for byte (ar writes no dates or owners on Debian).
reproducible="-ffile-prefix-map=$work=build -ffile-prefix-map=$prefix=prefix"

cross_cmake() {  # cross_cmake SOURCE_DIR [cmake options...]: configure, build, install
  local src=$1
  shift
  CFLAGS=$reproducible CXXFLAGS=$reproducible \
    cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw64.cmake" \
    -DZELK_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR= "$@" >/dev/null
  cmake --build "$src/_build" -j"$jobs" >/dev/null
  cmake --install "$src/_build" >/dev/null
}

# zlib, for libpng: the static library alone, from its sources.
src=$(unpack zlib)
(cd "$src" && for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
                       inftrees trees uncompr zutil; do
   # shellcheck disable=SC2086 # two options
   x86_64-w64-mingw32-gcc-posix -O2 $reproducible -c "$c.c" -o "$c.o"
 done && x86_64-w64-mingw32-ar rcs libz.a ./*.o)
install -D -m 644 "$src/libz.a" "$prefix/lib/libz.a"
install -D -m 644 -t "$prefix/include" "$src/zlib.h" "$src/zconf.h"
echo "windows-deps: zlib done"

# libpng: the colour emoji are PNG bitmaps inside the font.
src=$(unpack libpng)
cross_cmake "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_TOOLS=OFF -DPNG_FRAMEWORK=OFF \
  -DZLIB_ROOT="$prefix"
echo "windows-deps: libpng done"

# FreeType, with PNG for the colour emoji and nothing else.
src=$(unpack freetype)
cross_cmake "$src" -DFT_REQUIRE_PNG=ON -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
echo "windows-deps: FreeType done"

# GLFW, the window shell.
src=$(unpack glfw)
cross_cmake "$src" -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
echo "windows-deps: GLFW done"

# libcurl over Schannel, the Windows TLS stack and trust store, with only what the wallet
# uses (curl_options); zlib is off: Wine's packages bring a MinGW one.
src=$(unpack curl)
cross_cmake "$src" "${curl_options[@]}" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF
echo "windows-deps: libcurl done"

# GoogleTest, for the test programs, from the source Debian's libgtest-dev installs.
mkdir -p "$work/googletest"
cp -r /usr/src/googletest/. "$work/googletest"
cross_cmake "$work/googletest" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
echo "windows-deps: GoogleTest done"

# The header-only libraries, as Debian installs them.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
# The test servers' HTTP library as upstream's single header, definitions included:
# Debian's header declares only, for a shared library that Linux alone has.
src=$(unpack httplib)
install -m 644 "$src/httplib.h" "$prefix/include/"

# The pins it was built from, for a release's record of what went in.
for name in "${!pins[@]}"; do echo "${pins[$name]}"; done | LC_ALL=C sort >"$prefix/.pins"
touch "$prefix/.complete"
# Folders of other pins are left alone: another clone, at another commit, may use one.
echo "$prefix" >&3
