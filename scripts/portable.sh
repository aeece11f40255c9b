#!/usr/bin/env bash
# Builds the Linux program for every distribution, OUT/zelk-wallet-VERSION-linux-x86_64.tar.gz,
# the same bytes on any host:
#   scripts/portable.sh [--fresh] OUT
# It is built in a build root of Debian 12 (glibc 2.36, GCC 12, whose programs need glibc
# 2.34 and GLIBCXX 3.4.29: Ubuntu 22.04, Fedora 35, RHEL 9 and later): Debian 12's
# packages, unpacked into the download folder once and reused, are the compilers, CMake,
# Python, the fonts and the headers, whichever release the host runs. The libraries that
# not every desktop has are linked in: GLFW, libcurl, FreeType, libpng and zlib built from
# the pins of library-pins.sh (linux_pins), OpenSSL and Nettle from the root's own
# packages. The screen reader's module is built against the root's ATK and GLib headers,
# held to the oldest versions those systems have, and takes the libraries from the
# system it runs on.
# --fresh asks Debian's archive for its newest Debian 12 packages first (a release does),
# and makes a new root when they differ; else the root made last is taken as it is.
# --download only fetches what --fresh would build from, into the download folder.
# Needs no root: as another user it enters the build root through a user namespace.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/debian-source.sh"
usage="usage: scripts/portable.sh [--fresh] OUT | --download"
fresh="" download_only=""
case "${1:-}" in
  --fresh) fresh=1; shift ;;
  --download) download_only=1; fresh=1; shift ;;
esac
if [ -z "$download_only" ]; then
  [ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
  mkdir -p "$1"
  out=$(cd "$1" && pwd)
else
  [ $# -eq 0 ] || { echo "$usage" >&2; exit 2; }
fi

# What the root holds: the essential packages and the build's, with all they depend on;
# the font subsetter and the fonts as they are (the subsetter's optional helpers would
# bring a numeric Python stack that subsetting does not use).
root_suite=bookworm
root_packages=('?essential' g++ cmake ninja-build python3 xz-utils pkg-config dpkg-dev libssl-dev nettle-dev
               nlohmann-json3-dev libgl-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxi-dev
               libxext-dev libatk1.0-dev libdbus-1-dev)
root_files=(python3-fonttools fonts-dejavu-core fonts-noto-color-emoji)
script_key=$(sha256sum <"${BASH_SOURCE[0]}" | cut -c1-12)
debs="$download/portable-debs"

# apt on Debian 12's binary archive, from the host's own mirror entries, with a state of
# its own: nothing of the host's apt is read or changed. The index must be signed, but may
# be past its dates (a builder's clock may be off; each package is checked by its hash).
apt_state="$root/.cache/apt-portable"
root_apt() {  # root_apt apt-get|apt-cache ARGS...
  local program=$1
  shift
  private_apt "$apt_state" "$program" -o "Dir::Cache::archives=$debs" -o "Dir::State::status=$apt_state/status" \
    -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null -o APT::Architecture=amd64 \
    -o APT::Architectures=amd64 -o APT::Install-Recommends=false -o Acquire::Check-Date=false "$@"
}
root_index() {
  mkdir -p "$apt_state/lists/partial" "$apt_state/cache" "$debs/partial"
  : >"$apt_state/status"
  archive_entries deb "$apt_state/sources.list.d" "$root_suite" "$root_suite-updates"
  security_entry "$apt_state/sources.list.d" "$root_suite" >"$apt_state/sources.list.d/security.list"
  root_apt apt-get update -qq
}

# The packages the root is made of, one "name version architecture" a line, as apt
# resolves them now.
resolve() {
  root_index
  {
    root_apt apt-get install -s -q "${root_packages[@]}" 2>/dev/null |
      awk '$1 == "Inst" { arch = ""
                          for (i = 4; i <= NF; i++) if ($i ~ /^\[[a-z0-9]+\]\)$/) arch = substr($i, 2, length($i) - 3)
                          print $2, substr($3, 2), arch }'
    for p in "${root_files[@]}"; do
      root_apt apt-cache show --no-all-versions "$p" |
        awk '/^Package:/ { n = $2 } /^Version:/ { v = $2 } /^Architecture:/ { a = $2 } END { print n, v, a }'
    done
  } | LC_ALL=C sort -u
}

made_root() {  # the newest complete root of this script, if any
  local found
  found=$(ls -1td "$download/portable-root-$script_key"-*/.complete 2>/dev/null | head -n 1) || true
  [ -n "$found" ] && dirname "$found"
}

download_packages() {  # download_packages LISTING: the root's packages into the download folder
  local names=() name version
  while read -r name version _; do names+=("$name=$version"); done <<<"$1"
  (cd "$debs" && root_apt apt-get download -q "${names[@]}" >/dev/null)
}

# --download: what a build root of the newest packages needs, fetched, and nothing made.
if [ -n "$download_only" ]; then
  download_packages "$(resolve)"
  fetch_pins "${linux_pins[@]}"
  exit 0
fi

build_root=""
[ -n "$fresh" ] || build_root=$(made_root) || true
if [ -z "$build_root" ]; then
  listing=$(resolve)
  [ -n "$listing" ] || { echo "portable: apt resolved no package for the build root" >&2; exit 1; }
  build_root="$download/portable-root-$script_key-$(sha256sum <<<"$listing" | cut -c1-12)"
fi
if [ ! -f "$build_root/.complete" ]; then
  echo "portable: making the Debian 12 build root $build_root" >&2
  [ -n "${listing:-}" ] || listing=$(resolve)
  download_packages "$listing"
  rm -rf "$build_root.partial"
  mkdir -p "$build_root.partial"
  while read -r name version arch; do
    dpkg-deb -x "$debs/${name}_${version/:/%3a}_$arch.deb" "$build_root.partial"
  done <<<"$listing"
  # The folders the build is bound into, and the temporary folder every build expects.
  mkdir -p "$build_root.partial"/{src,out,downloads,libraries,dev,proc,tmp}
  chmod 1777 "$build_root.partial/tmp"
  echo "$listing" >"$build_root.partial/.packages"
  touch "$build_root.partial/.complete"
  rm -rf "$build_root"
  mv "$build_root.partial" "$build_root"
fi

# The pinned tarballs, fetched and checked here: the root reads them from /downloads.
fetch_pins "${linux_pins[@]}"

# The libraries' folder is named by what builds them: the build script, the pins and the
# root's packages.
libraries_key=$(cat "$root/scripts/portable-build.sh" "$root/scripts/libraries.sh" "$root/scripts/debian-flags.sh" \
                    "$root/scripts/library-pins.sh" "$build_root/.packages" | sha256sum | cut -c1-12)
libraries="$download/portable-libraries-$libraries_key"
mkdir -p "$libraries"

# Into the root, with the tree, the output folder, the downloads and the libraries bound
# at fixed paths, so that no folder of this machine reaches the build. Root needs only a
# mount namespace; another user maps itself to root in a user namespace of its own.
namespace=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount --propagation private)
epoch=${SOURCE_DATE_EPOCH:-}
"${namespace[@]}" /bin/bash -c '
  set -e
  r=$1
  mount --rbind /dev "$r/dev"
  mount --rbind /proc "$r/proc"
  mount -t tmpfs tmpfs "$r/tmp"
  mount --bind "$2" "$r/src"
  mount --bind "$3" "$r/out"
  mount --bind -o ro "$4" "$r/downloads"
  mount --bind "$5" "$r/libraries"
  exec chroot "$r" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/nonexistent TZ=UTC LC_ALL=C.UTF-8 \
    SOURCE_DATE_EPOCH="$6" /bin/bash /src/scripts/portable-build.sh
' _ "$build_root" "$root" "$out" "$download" "$libraries" "$epoch"
# What it was built from, for a release's record, and the fonts it embeds, for a test to
# build the host's program with.
cp "$build_root/.packages" "$out/build-root.packages"
for font in dejavu/DejaVuSans.ttf dejavu/DejaVuSans-Bold.ttf dejavu/DejaVuSansMono.ttf noto/NotoColorEmoji.ttf; do
  # With the package's own time, so that the host's build subsets them only once.
  install -D -p -m 644 "$build_root/usr/share/fonts/truetype/$font" "$out/fonts/$font"
done
ls "$out"/zelk-wallet-*-linux-x86_64.tar.gz
