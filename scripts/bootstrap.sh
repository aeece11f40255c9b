#!/usr/bin/env bash
# Installs what the project needs from Debian's packages and fetches the GUI toolkit's
# source into .cache/imgui. Idempotent: a second run downloads and installs nothing.
#   scripts/bootstrap.sh          packages to build and run the wallet
#   scripts/bootstrap.sh test     also the packages the tests use
#   scripts/bootstrap.sh bench    also the benchmarks' peers (Litecoin-Qt, Electrum)
#   scripts/bootstrap.sh windows  also what the Windows build's tests run with: Wine, and
#                                 the tools that read its programs and its installer (the build
#                                 itself is made in a build root: windows-release.sh --tests)
#   scripts/bootstrap.sh release  what scripts/release.sh needs (every file is built in a
#                                 build root; the host checks what ships)
#   scripts/bootstrap.sh reproducible  also what building a release twice and comparing needs
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib/debian-source.sh"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

build_packages=(
  cmake g++ make ninja-build ccache pkg-config xz-utils python3 python3-fonttools
  libglfw3-dev libgl-dev libgl1-mesa-dri libfreetype-dev
  libcurl4-openssl-dev libssl-dev nettle-dev nlohmann-json3-dev libcpp-httplib-dev
  libqrencode-dev  # the Receive screen's QR code
  # A screen reader's service: ATK, the session bus's client, and the bridge it loads.
  libatk1.0-dev libdbus-1-dev libatk-bridge2.0-dev
  fonts-dejavu-core fonts-noto-color-emoji
  ca-certificates  # the trust store an https node is checked against
)
test_packages=(
  libgtest-dev
  # The fuzz build: the release's default clang and the runtime that belongs to it.
  clang libclang-rt-dev
  xvfb xauth openbox xdotool xclip wmctrl x11-utils x11-xserver-utils imagemagick
  zbar-tools  # reads the QR code back from a screenshot
  # A Wayland session for the end-to-end tests: weston with XWayland, and its clipboard.
  weston xwayland wl-clipboard
  # The package test's own build of the Debian package (dependencies computed from the
  # binaries, with Debian's hardening flags) and its checks.
  dpkg-dev file lintian desktop-file-utils appstream man-db
  # The Linux tarball's test makes minbase roots of other Debian releases to run it in.
  debootstrap
  # The screen reader's test: a session bus of its own (dbus-run-session), on which the
  # accessibility bus and its registry start on demand, a reader's client library, and
  # the D-Bus tools that announce a reader and ask the buses (gdbus, dbus-monitor).
  dbus-daemon dbus-bin at-spi2-core python3-pyatspi libglib2.0-bin
  # The screen reader itself, whose debug log records what it says (its speech server,
  # which it depends on, is never started by the tests).
  orca
  # The tray's test: a desktop's tray host (the Xfce panel's tray owns the
  # StatusNotifierWatcher), a notification daemon, and GLib's reader of gdbus's replies.
  xfce4-panel dunst python3-gi
)

# What the benchmarks need, and the peers they measure the wallet against: those the
# host's release ships (a peer it lacks is named, and the benchmarks go without it).
bench_packages=(libbenchmark-dev libx11-dev iproute2
  # peers.py --reader: a session bus of its own, the accessibility bus launcher, and gdbus;
  # peers.py --tray and notice_latency.py: the Xfce panel and a notification daemon.
  dbus-daemon at-spi2-core libglib2.0-bin xfce4-panel dunst dbus-bin)
bench_peers=(litecoin-qt electrum python3-pyqt5)

# The Windows stage's tests: Wine to run the programs and their tests, and the tools the
# package test reads the programs and the installer with (MinGW-w64's binutils, pefile,
# 7-Zip). The programs are built in the release's Windows build root, with its
# compiler and libraries (windows-release.sh --tests), not with the host's.
windows_packages=(binutils-mingw-w64-x86-64 wine wine64 python3-pefile p7zip-full)
# A release is built from a commit, in build roots, and checks what ships: it reads the
# Windows program's imports (MinGW-w64's objdump) and unpacks its installer (7z reads
# NSIS's format).
release_packages=(git binutils-mingw-w64-x86-64 p7zip-full)
# The second build's varied file order (disorderfs) and clock (faketime), diffoscope to
# explain a difference, and gpg for a throw-away signing key.
reproducible_packages=("${release_packages[@]}" disorderfs faketime diffoscope-minimal gnupg)

packages=("${build_packages[@]}")
case "${1:-}" in
  "") ;;
  test) packages+=("${test_packages[@]}") ;;
  bench) packages+=("${test_packages[@]}" "${bench_packages[@]}") ;;
  windows) packages+=("${windows_packages[@]}") ;;
  release) packages+=("${release_packages[@]}") ;;
  reproducible) packages+=("${reproducible_packages[@]}") ;;
  *) echo "bootstrap.sh: no set \"$1\"; usage: scripts/bootstrap.sh [test | bench | windows | release | reproducible]" >&2
     exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed$'; }
# Waits for another apt at work (an upgrade, another clone's bootstrap) instead of failing.
apt_install() {
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "$@"
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  $sudo apt-get update -q
  apt_install "${missing[@]}"
fi
if [ "${1:-}" = bench ]; then
  for p in "${bench_peers[@]}"; do
    installed "$p" && continue
    candidate=$(apt-cache policy "$p" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
      echo "bootstrap: $p is not in this release's archive: the benchmarks go without it"
      continue
    fi
    apt_install "$p"
  done
fi

# Debian's prebuilt toolkit library cannot show glyphs above U+FFFF, so we build the
# toolkit from Debian's own source package, one version on every host, pinned with the
# other tarballs: the build takes whatever .cache/imgui holds.
imgui_pin=${pins[imgui]}
imgui_dir="$root/.cache/imgui"
if [ "$(cat "$imgui_dir/.pin" 2>/dev/null)" != "$imgui_pin" ]; then
  fetch_pins imgui
  read -r _ file _ <<<"$imgui_pin"
  rm -rf "$imgui_dir.tmp" && mkdir -p "$imgui_dir.tmp"
  tar -xf "$download/$file" -C "$imgui_dir.tmp" --strip-components=1
  echo "$imgui_pin" >"$imgui_dir.tmp/.pin"
  rm -rf "$imgui_dir" && mv "$imgui_dir.tmp" "$imgui_dir"
fi
