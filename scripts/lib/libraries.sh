#!/usr/bin/env bash
# The upstream libraries that a build links in, static (but for the QR code's encoder,
# which ships beside the program as a shared library), from the pins of library-pins.sh,
# for one host:
#   scripts/lib/libraries.sh windows|linux DOWNLOADS PREFIX WORK
#     windows  cross-built with MinGW-w64, for the Windows programs and their tests (run
#              by windows-libraries.sh in the release's Windows build root);
#     linux    for the Linux build for every distribution, position independent, with
#              the program's flags, CFLAGS (run by scripts/lib/portable-build.sh in its
#              Debian 12 build root).
# The tarballs are read from DOWNLOADS, unpacked and built in WORK (emptied, and removed
# after), installed in PREFIX, which is marked complete then; a complete PREFIX is left
# as it is.
# The objects name neither folder and no time, so that two builds of the same pins give
# the same libraries byte for byte (ar writes no dates or owners on Debian).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/library-pins.sh"
usage="usage: scripts/lib/libraries.sh windows|linux DOWNLOADS PREFIX WORK"
[ $# -eq 4 ] || { echo "$usage" >&2; exit 2; }
host=$1 downloads=$2 prefix=$3 work=$4
[ ! -f "$prefix/.complete" ] || exit 0
echo "libraries: building the $host libraries into $prefix" >&2
mkdir -p "$prefix"
find "$prefix" -mindepth 1 -delete
rm -rf "$work"
mkdir -p "$work"
jobs=$(nproc)
flags="-ffile-prefix-map=$work=build -ffile-prefix-map=$prefix=prefix"
case "$host" in
  windows)
    cc=x86_64-w64-mingw32-gcc-posix
    ar=x86_64-w64-mingw32-ar
    zlib_defines=()
    host_cmake=(-DCMAKE_TOOLCHAIN_FILE="$here/../../cmake/mingw64.cmake" -DZELK_WINDOWS_PREFIX="$prefix"
                -DCMAKE_CROSSCOMPILING_EMULATOR=)
    host_pins=("${windows_pins[@]}")
    # A DLL with the compiler's helpers and the thread library inside, so that it needs
    # only Windows' own DLLs, exporting none of theirs (the programs would take them from
    # it); and no time in its header, as it is built once for many releases.
    shared_link="-static -s -Wl,--exclude-libs,ALL -Wl,--no-insert-timestamp"
    export CFLAGS=$flags CXXFLAGS=$flags
    ;;
  linux)
    cc=gcc
    ar=ar
    zlib_defines=(-DHAVE_UNISTD_H -DHAVE_STDARG_H)
    host_cmake=(-DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_POSITION_INDEPENDENT_CODE=ON)
    host_pins=("${linux_pins[@]}")
    # The program's own flags (CFLAGS: Debian's hardening, from portable-build.sh).
    flags="${CFLAGS:?set by portable-build.sh} -fPIC $flags"
    shared_link="${LDFLAGS:?set by portable-build.sh} -s"
    export CFLAGS=$flags
    ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

unpack() {  # unpack NAME: that pin's tarball in a folder of its own, printed
  local file bzip2=()
  read -r _ file _ <<<"${pins[$1]}"
  # bzip2 itself: Debian 13's tar would ask for lbzip2.
  [[ "$file" != *.bz2 ]] || bzip2=(--use-compress-program=bzip2)
  mkdir -p "$work/$1"
  tar -xf "$downloads/$file" "${bzip2[@]}" -C "$work/$1" --strip-components=1 --no-same-owner
  echo "$work/$1"
}
build_cmake() {  # build_cmake SOURCE_DIR [cmake options...]: configure, build, install
  local src=$1
  shift
  cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "${host_cmake[@]}" "$@" >/dev/null
  cmake --build "$src/_build" -j"$jobs" >/dev/null
  cmake --install "$src/_build" >/dev/null
  echo "libraries: $(basename "$src") done" >&2
}

for name in "${host_pins[@]}"; do
  case "$name" in
    zlib)  # for libpng: the static library alone, from its sources
      src=$(unpack zlib)
      (cd "$src" && for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
                             inftrees trees uncompr zutil; do
         # shellcheck disable=SC2086 # several options
         "$cc" -O2 $flags "${zlib_defines[@]}" -c "$c.c" -o "$c.o"
       done && "$ar" rcs libz.a ./*.o)
      install -D -m 644 "$src/libz.a" "$prefix/lib/libz.a"
      install -D -m 644 -t "$prefix/include" "$src/zlib.h" "$src/zconf.h"
      ;;
    libpng)  # the colour emoji are PNG bitmaps inside the font
      build_cmake "$(unpack libpng)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_TOOLS=OFF \
        -DPNG_FRAMEWORK=OFF -DZLIB_ROOT="$prefix"
      ;;
    freetype)  # with PNG for the colour emoji and nothing else
      build_cmake "$(unpack freetype)" -DFT_REQUIRE_PNG=ON -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
        -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DZLIB_ROOT="$prefix"
      ;;
    glfw)  # the window shell; on Linux for X11, which every desktop has (XWayland on
           # Wayland): it loads Xlib and its extensions, and GL, from the desktop itself
      linux_only=()
      [ "$host" = linux ] && linux_only=(-DGLFW_BUILD_WAYLAND=OFF -DGLFW_BUILD_X11=ON)
      build_cmake "$(unpack glfw)" -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF \
        "${linux_only[@]}"
      ;;
    curl)  # with only what the wallet uses (curl_options), zlib off; on Windows over
           # Schannel, the system's TLS stack and trust store; on Linux over the build
           # root's OpenSSL, linked in, reading no configuration file (the one where it
           # runs belongs to another OpenSSL)
      if [ "$host" = windows ]; then
        tls=(-DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF)
      else
        tls=(-DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON)
      fi
      build_cmake "$(unpack curl)" "${curl_options[@]}" "${tls[@]}" -DCURL_ZLIB=OFF
      ;;
    qrencode)  # the QR code's encoder, the library alone (no tool, no PNG), shared: its
               # licence, the LGPL 2.1, lets a user put another build in its place
      build_cmake "$(unpack qrencode)" -DBUILD_SHARED_LIBS=ON -DWITH_TOOLS=NO -DWITH_TESTS=NO \
        -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON -DCMAKE_DISABLE_FIND_PACKAGE_Iconv=ON -DCMAKE_SHARED_LINKER_FLAGS="$shared_link"
      ;;
    googletest)  # for the test programs
      build_cmake "$(unpack googletest)" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
      ;;
    json)  # headers only, compiled into the programs, with CMake's package files
      build_cmake "$(unpack json)" -DJSON_BuildTests=OFF -DJSON_Install=ON
      ;;
    httplib)  # the local node's and the test servers' HTTP library as upstream's single
              # header, definitions included: Debian's header declares only, for a shared
              # library Linux alone has
      install -D -m 644 "$(unpack httplib)/httplib.h" "$prefix/include/httplib.h"
      ;;
    *) echo "libraries: no build for the pin \"$name\"" >&2; exit 1 ;;
  esac
done

# The pins it was built from, for a release's record of what went in.
for name in "${host_pins[@]}"; do echo "${pins[$name]}"; done | LC_ALL=C sort >"$prefix/.pins"
rm -rf "$work"
touch "$prefix/.complete"
