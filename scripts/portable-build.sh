#!/bin/bash
# Runs inside the Debian 12 build root that scripts/portable.sh makes and enters, with the
# tree at /src, the output folder at /out, the pinned tarballs at /downloads and the
# libraries' folder at /libraries: builds the libraries once (the folder is named by what
# builds them), then the program, into /out/build, and its tarball into /out.
set -euo pipefail
. /src/scripts/library-pins.sh
jobs=$(nproc)
# Debian's hardening, as its own packages are built with: every object, the libraries'
# too, since they are linked in.
hardening="-O2 -fstack-protector-strong -fstack-clash-protection -fcf-protection -D_FORTIFY_SOURCE=2"
link_hardening="-Wl,-z,relro -Wl,-z,now -Wl,--as-needed"

if [ ! -f /libraries/.complete ]; then
  echo "portable: building the libraries in the build root"
  find /libraries -mindepth 1 -delete
  work=/tmp/libraries
  rm -rf "$work"
  mkdir -p "$work"
  unpack() {  # unpack NAME: that pin's tarball in a folder of its own, printed
    local file
    read -r _ file _ <<<"${pins[$1]}"
    mkdir -p "$work/$1"
    tar -xf "/downloads/$file" -C "$work/$1" --strip-components=1 --no-same-owner
    echo "$work/$1"
  }
  flags="$hardening -fPIC -ffile-prefix-map=$work=build -ffile-prefix-map=/libraries=prefix"
  static_cmake() {  # static_cmake SOURCE_DIR [cmake options...]: configure, build, install
    local src=$1
    shift
    CFLAGS=$flags cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX=/libraries -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_PREFIX_PATH=/libraries \
      -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@" >/dev/null
    cmake --build "$src/_build" -j"$jobs" >/dev/null
    cmake --install "$src/_build" >/dev/null
  }

  # zlib, for libpng: the static library alone, from its sources.
  src=$(unpack zlib)
  (cd "$src" && for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
                         inftrees trees uncompr zutil; do
     # shellcheck disable=SC2086 # several options
     gcc -O2 $flags -DHAVE_UNISTD_H -DHAVE_STDARG_H -c "$c.c" -o "$c.o"
   done && ar rcs libz.a ./*.o)
  install -D -m 644 "$src/libz.a" /libraries/lib/libz.a
  install -D -m 644 -t /libraries/include "$src/zlib.h" "$src/zconf.h"

  # libpng: the colour emoji are PNG bitmaps inside the font.
  src=$(unpack libpng)
  static_cmake "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_TOOLS=OFF -DPNG_FRAMEWORK=OFF \
    -DZLIB_ROOT=/libraries

  # FreeType, with PNG for the colour emoji and nothing else.
  src=$(unpack freetype)
  static_cmake "$src" -DFT_REQUIRE_PNG=ON -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DZLIB_ROOT=/libraries

  # GLFW for X11, which every desktop has (XWayland on Wayland). It loads Xlib and its
  # extensions, and GL, when it starts: they are the desktop's own, never bundled.
  src=$(unpack glfw)
  static_cmake "$src" -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF \
    -DGLFW_BUILD_WAYLAND=OFF -DGLFW_BUILD_X11=ON

  # libcurl over the root's OpenSSL, linked in; OpenSSL reads no configuration file (the
  # one where it runs belongs to another OpenSSL).
  src=$(unpack curl)
  static_cmake "$src" "${curl_options[@]}" -DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON \
    -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON -DCURL_ZLIB=OFF

  rm -rf "$work"
  touch /libraries/.complete
fi

cmake -S /src -B /out/build -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DZELK_CCACHE=OFF \
  -DZELK_PORTABLE_PREFIX=/libraries -DCMAKE_C_FLAGS="$hardening" -DCMAKE_CXX_FLAGS="$hardening" \
  -DCMAKE_EXE_LINKER_FLAGS="$link_hardening" >/dev/null
cmake --build /out/build -j"$jobs" --target portable_tarball
cp /out/build/zelk-wallet-*-linux-x86_64.tar.gz /out/
