#!/usr/bin/env bash
# Cross-builds the libraries the Windows programs link, statically, from the upstream
# tarballs that scripts/bootstrap.sh fetched and checked:
#   scripts/windows-deps.sh DOWNLOAD_DIR "PACKAGE FILE SHA256"...
# They are installed in DOWNLOAD_DIR/mingw64-KEY, KEY naming the tarballs and this
# script, so later runs and other clones on this machine reuse them; prints nothing
# when that folder is complete.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
download=$1
shift

key=$( (printf '%s\n' "$@"; cat "${BASH_SOURCE[0]}" "$root/cmake/mingw64.cmake") | sha256sum | cut -c1-12)
prefix="$download/mingw64-$key"
# The build reads the folder's name from here.
mkdir -p "$root/.cache"
echo "$prefix" >"$root/.cache/windows-prefix"
[ -f "$prefix/.complete" ] && exit 0

echo "windows-deps: cross-building the Windows libraries into $prefix"
jobs=$(nproc)
work=$(mktemp -d "$download/mingw64-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"

sources=("$@")
unpack() {  # unpack FILE-PREFIX: the tarball into a folder of its own, printed
  local entry file
  for entry in "${sources[@]}"; do
    read -r _ file _ <<<"$entry"
    case "$file" in "$1"*) ;; *) continue ;; esac
    mkdir -p "$work/$1"
    tar -xf "$download/$file" -C "$work/$1" --strip-components=1
    echo "$work/$1"
    return
  done
  echo "windows-deps: no tarball for $1" >&2
  exit 1
}

cross_cmake() {  # cross_cmake SOURCE_DIR [cmake options...]: configure, build, install
  local src=$1
  shift
  cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw64.cmake" \
    -DZELK_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR= "$@" >/dev/null
  cmake --build "$src/_build" -j"$jobs" >/dev/null
  cmake --install "$src/_build" >/dev/null
}

# zlib, for libpng: the static library alone, from its sources.
src=$(unpack zlib_)
(cd "$src" && for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
                       inftrees trees uncompr zutil; do
   x86_64-w64-mingw32-gcc-posix -O2 -c "$c.c" -o "$c.o"
 done && x86_64-w64-mingw32-ar rcs libz.a ./*.o)
install -D -m 644 "$src/libz.a" "$prefix/lib/libz.a"
install -D -m 644 -t "$prefix/include" "$src/zlib.h" "$src/zconf.h"
echo "windows-deps: zlib done"

# libpng: the colour emoji are PNG bitmaps inside the font.
src=$(unpack libpng1.6_)
cross_cmake "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_TOOLS=OFF -DPNG_FRAMEWORK=OFF \
  -DZLIB_ROOT="$prefix"
echo "windows-deps: libpng done"

# FreeType, with PNG for the colour emoji and nothing else.
src=$(unpack freetype_)
cross_cmake "$src" -DFT_REQUIRE_PNG=ON -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
echo "windows-deps: FreeType done"

# GLFW, the window shell.
src=$(unpack glfw3_)
cross_cmake "$src" -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
echo "windows-deps: GLFW done"

# libcurl over Schannel, the Windows TLS stack and trust store, for HTTP and HTTPS only,
# with no other dependency (zlib is turned off: Wine's packages bring a MinGW one).
src=$(unpack curl_)
cross_cmake "$src" -DBUILD_STATIC_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DBUILD_LIBCURL_DOCS=OFF \
  -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF -DBUILD_EXAMPLES=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
  -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF \
  -DCURL_USE_LIBSSH=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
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
src=$(unpack cpp-httplib_)
install -m 644 "$src/httplib.h" "$prefix/include/"

touch "$prefix/.complete"
# Folders built from other pins are not used again.
find "$download" -maxdepth 1 -type d -name 'mingw64-????????????' ! -name "mingw64-$key" -exec rm -rf {} +
