#!/usr/bin/env bash
# Installs what the project needs from Debian's packages and fetches the GUI toolkit's
# source into .cache/. Idempotent: a second run downloads and installs nothing.
#   scripts/bootstrap.sh        packages to build and run the wallet
#   scripts/bootstrap.sh test   also the packages the tests use
#   scripts/bootstrap.sh bench  also the benchmarks' peers (Litecoin-Qt, Electrum)
#   scripts/bootstrap.sh package  also what building the Debian package needs
#   scripts/bootstrap.sh windows  also the Windows cross-build: MinGW-w64, Wine and NSIS,
#                                 and the libraries the Windows programs link, cross-built
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache="$root/.cache"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

build_packages=(
  cmake g++ make ninja-build ccache pkg-config xz-utils python3 python3-fonttools
  libglfw3-dev libgl-dev libgl1-mesa-dri libfreetype-dev
  libcurl4-openssl-dev libssl-dev nettle-dev nlohmann-json3-dev libcpp-httplib-dev
  fonts-dejavu-core fonts-noto-color-emoji
  ca-certificates  # the trust store an https node is checked against
)
# What building the Debian package needs beyond the build: dependencies computed
# from the binaries, with Debian's hardening flags.
package_packages=(dpkg-dev file)
test_packages=(
  libgtest-dev
  # The fuzz build: the release's default clang and the runtime that belongs to it.
  clang libclang-rt-dev
  xvfb xauth openbox xdotool xclip wmctrl x11-utils x11-xserver-utils imagemagick
  # A Wayland session for the end-to-end tests: weston with XWayland, and its clipboard.
  weston xwayland wl-clipboard
  "${package_packages[@]}" lintian desktop-file-utils appstream man-db
)

# What the benchmarks need, and the peers they measure the wallet against: those the
# host's release ships (a peer it lacks is named, and the benchmarks go without it).
bench_packages=(libbenchmark-dev libx11-dev iproute2)
bench_peers=(litecoin-qt electrum python3-pyqt5)

# The Windows build: the compiler with the posix thread model (std::thread and std::mutex
# need it), Wine to run its programs and tests, NSIS for the installer.
windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 nsis)

packages=("${build_packages[@]}")
case "${1:-}" in
  test) packages+=("${test_packages[@]}") ;;
  bench) packages+=("${test_packages[@]}" "${bench_packages[@]}") ;;
  package) packages+=("${package_packages[@]}") ;;
  windows) packages+=("${windows_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ "${1:-}" = bench ]; then
  for p in "${bench_peers[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' && continue
    candidate=$(apt-cache policy "$p" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
      echo "bootstrap: $p is not in this release's archive: the benchmarks go without it"
      continue
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$p"
  done
fi

# Sources come from Debian's archive through a private apt set-up that leaves the system's
# sources untouched: the host's own mirror, asked for the suite that carries them.
source_suite=trixie
apt_dir="$cache/apt"
# Downloads are kept in the user's cache, outside the clone, so that another clone on this
# machine unpacks them without asking the archive again.
download="${XDG_CACHE_HOME:-${HOME:-$cache}/.cache}/zelk-wallet"
source_index_ready=""
source_apt() {  # source_apt APT-GET-ARGS...: apt-get on the private deb-src entries
  local apt_opts=(-o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" -o Dir::Etc::SourceList=/dev/null
                  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=true)
  [ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" "$@"
}
source_index() {  # the private entries and their index, fetched once a run
  [ -z "$source_index_ready" ] || return 0
  set_up_source_entries
  source_apt update -q
  source_index_ready=1
}
set_up_source_entries() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$download"
  rm -f "$apt_dir/sources.list.d/"*
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  # The host's main archive entries (those listing its own release as a suite), as
  # deb-src entries for the sources' suite; one-line entries first, then deb822 stanzas.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v codename="$codename" -v suite="$source_suite" '
      $1 == "deb" { i = 2
                    if ($2 ~ /^\[/) while (i <= NF && $i !~ /\]$/) i++
                    if ($2 ~ /^\[/) i++
                    if ($(i + 1) == codename) { line = "deb-src"
                                                for (j = 2; j <= i; j++) line = line " " $j
                                                print line " " suite " main" } }' "$f"
  done > "$apt_dir/sources.list.d/toolkit.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Paragraph mode: one stanza a record; keep those of Types deb whose Suites name the release.
    awk -v codename="$codename" -v suite="$source_suite" 'BEGIN { RS = ""; FS = "\n" }
         { deb = 0; ours = 0; out = ""
           for (i = 1; i <= NF; i++) {
             line = $i
             if (line ~ /^Types:/) {
               n = split(substr(line, 7), t, /[ \t]+/)
               for (j = 1; j <= n; j++) if (t[j] == "deb") deb = 1
               line = "Types: deb-src"
             } else if (line ~ /^Suites:/) {
               n = split(substr(line, 8), t, /[ \t]+/)
               for (j = 1; j <= n; j++) if (t[j] == codename) ours = 1
               line = "Suites: " suite
             } else if (line ~ /^Components:/) {
               line = "Components: main"
             }
             out = out line "\n"
           }
           if (deb && ours) printf "%s\n", out }' "$f"
  done > "$apt_dir/sources.list.d/toolkit.sources"
  if [ ! -s "$apt_dir/sources.list.d/toolkit.list" ] && [ ! -s "$apt_dir/sources.list.d/toolkit.sources" ]; then
    echo "bootstrap: no Debian archive entry for '$codename' in the apt sources" >&2
    exit 1
  fi
}

# Debian's prebuilt toolkit library cannot show glyphs above U+FFFF, so we build the
# toolkit from Debian's own source package, one version on every host; the tarball is
# checked against its pinned hash.
imgui_version=1.90.1
imgui_orig="imgui_${imgui_version}+ds.orig.tar.xz"
imgui_sha256=ecce377df0f90b292f15dcbd83d438bddc162b2388c881132bde18c787572a1c
imgui_dir="$cache/imgui-$imgui_version"
if [ ! -f "$imgui_dir/imgui.cpp" ]; then
  tarball="$download/$imgui_orig"
  if ! echo "$imgui_sha256  $tarball" | sha256sum --check --status 2>/dev/null; then
    source_index
    (cd "$download" && source_apt source --download-only "imgui/$source_suite")
  fi
  if ! echo "$imgui_sha256  $tarball" | sha256sum --check --status; then
    echo "bootstrap: $imgui_orig is missing or is not the pinned toolkit source (SHA-256 $imgui_sha256)" >&2
    exit 1
  fi
  rm -rf "$imgui_dir.tmp" && mkdir -p "$imgui_dir.tmp"
  tar -xf "$tarball" -C "$imgui_dir.tmp" --strip-components=1
  mv "$imgui_dir.tmp" "$imgui_dir"
fi

# The libraries the Windows programs link, as upstream source from Debian's archive: one
# version on every host, each tarball checked against its pinned hash, then cross-built.
windows_sources=(
  "glfw3 glfw3_3.4.orig.tar.gz c038d34200234d071fae9345bc455e4a8f2f544ab60150765d7704e08f3dac01"
  "curl curl_8.14.1.orig.tar.gz 6766ada7101d292b42b8b15681120acd68effa4a9660935853cf6d61f0d984d4"
  "freetype freetype_2.13.3+dfsg.orig.tar.xz 686ec73cbf6783b245dd068a09ce807b729ac0f8a46dd70f7867923c32fdf4de"
  "libpng1.6 libpng1.6_1.6.48.orig.tar.gz b17e99026055727e8cba99160c3a9a7f9af788e9f786daeadded5a42243f1dd0"
  "zlib zlib_1.3.dfsg+really1.3.1.orig.tar.gz 60dd315c07f616887caa029408308a018ace66e3d142726a97db164b3b8f69fb"
  "cpp-httplib cpp-httplib_0.18.7.orig.tar.xz c88f6495da71e778c82c22995b547a92ceb41cc4016f9028df67106a24b9210d"
)
if [ "${1:-}" = windows ]; then
  mkdir -p "$download"
  for entry in "${windows_sources[@]}"; do
    read -r package file sha256 <<<"$entry"
    echo "$sha256  $download/$file" | sha256sum --check --status 2>/dev/null && continue
    # Only the upstream tarball: the pool folder comes from the archive's signed index,
    # and the download is checked against the pinned hash.
    source_index
    listing=$(mktemp -d)
    uri=$(cd "$listing" && source_apt source --download-only --print-uris "$package/$source_suite" 2>/dev/null |
          sed -n "s/^'\\([^']*\\/\\)[^'/]*' .*/\\1/p" | head -n 1)
    rmdir "$listing"
    if [ -z "$uri" ]; then
      echo "bootstrap: the archive names no source package $package in $source_suite" >&2
      exit 1
    fi
    helper_opts=()
    [ "$(id -u)" -eq 0 ] && helper_opts+=(-o APT::Sandbox::User=root)
    /usr/lib/apt/apt-helper "${helper_opts[@]}" download-file "$uri$file" "$download/$file.part" "SHA256:$sha256" >/dev/null
    mv "$download/$file.part" "$download/$file"
  done
  "$root/scripts/windows-deps.sh" "$download" "${windows_sources[@]}"
fi
