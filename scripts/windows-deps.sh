#!/usr/bin/env bash
# The libraries the Windows programs link: their pins, their download from Debian's
# source archive, and their static cross-build.
#   scripts/windows-deps.sh
# Prints the folder they are installed in, DOWNLOAD/mingw64-KEY, KEY naming this script
# (the pins with it) and the toolchain file, so later runs and other clones on this
# machine reuse it; builds nothing when that folder is complete. Its progress goes to
# standard error.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/debian-source.sh"

# The pins, by name: the source package (with /SUITE when not trixie's: a newer upstream
# that only testing carries yet), its upstream tarball there, and that tarball's SHA-256,
# which the archive's signed index must name too.
declare -A pins=(
  [glfw]="glfw3 glfw3_3.4.orig.tar.gz c038d34200234d071fae9345bc455e4a8f2f544ab60150765d7704e08f3dac01"
  [curl]="curl/forky curl_8.22.0.orig.tar.gz d54dd598bf05927a726deb38df31c6a255ba83ff1de57c5d1464dac3ed8f44a1"
  [freetype]="freetype/forky freetype_2.14.3+dfsg.orig.tar.xz dc1bec263a6fffa436029efe6428f601d6b1a0b800837508ee3e49bbab8f1006"
  [libpng]="libpng1.6/forky libpng1.6_1.6.58.orig.tar.gz a9d4df463d36a6e5f9c29bd6f4967312d17e996c1854f3511f833924eb1993cf"
  [zlib]="zlib/forky zlib_1.3.dfsg+really1.3.2.orig.tar.gz 7b6903eb019983987b7112eccf90f1703f1c6c0e0cede36564bf611d19ca579d"
  [httplib]="cpp-httplib cpp-httplib_0.18.7.orig.tar.xz c88f6495da71e778c82c22995b547a92ceb41cc4016f9028df67106a24b9210d"
)

key=$(cat "${BASH_SOURCE[0]}" "$root/cmake/mingw64.cmake" | sha256sum | cut -c1-12)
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

# libcurl over Schannel, the Windows TLS stack and trust store, for HTTP/1.1 and HTTPS and
# nothing the wallet does not ask for: no other protocol, no HTTP/2, no authentication, no
# proxy (the wallet goes straight to the node whatever the environment says), no cookies,
# HSTS, alt-svc, DoH, netrc, MIME or WebSockets, and no other library (zlib is off: Wine's
# packages bring a MinGW one). The threaded resolver and IPv6 stay: a node may be a name.
src=$(unpack curl)
cross_cmake "$src" -DBUILD_STATIC_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DBUILD_LIBCURL_DOCS=OFF \
  -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF -DBUILD_EXAMPLES=OFF \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_IPFS=ON -DCURL_DISABLE_WEBSOCKETS=ON -DCURL_ENABLE_SMB=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_DISABLE_CA_SEARCH=ON \
  -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_HTTPSRR=OFF -DUSE_ECH=OFF -DUSE_SSLS_EXPORT=OFF \
  -DCURL_DISABLE_HTTP_AUTH=ON -DCURL_DISABLE_BASIC_AUTH=ON -DCURL_DISABLE_BEARER_AUTH=ON \
  -DCURL_DISABLE_DIGEST_AUTH=ON -DCURL_DISABLE_KERBEROS_AUTH=ON -DCURL_DISABLE_NEGOTIATE_AUTH=ON \
  -DCURL_ENABLE_NTLM=OFF -DCURL_DISABLE_AWS=ON -DCURL_DISABLE_HTTPSIG=ON -DCURL_USE_GSSAPI=OFF -DCURL_USE_GSASL=OFF \
  -DCURL_DISABLE_PROXY=ON -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_ALTSVC=ON \
  -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_FORM_API=ON \
  -DCURL_DISABLE_PARSEDATE=ON -DCURL_DISABLE_SHA512_256=ON -DCURL_DISABLE_BINDLOCAL=ON \
  -DCURL_DISABLE_SHUFFLE_DNS=ON -DCURL_DISABLE_PROGRESS_METER=ON -DCURL_DISABLE_GETOPTIONS=ON \
  -DCURL_DISABLE_HEADERS_API=ON -DCURL_DISABLE_VERBOSE_STRINGS=ON -DENABLE_UNIX_SOCKETS=OFF \
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DENABLE_ARES=OFF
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
