# Sourced by portable.sh, package.sh and windows-release.sh, not run: a build root, a
# folder unpacked from the newest packages of named Debian suites (the release, its
# updates and its security suite), so that two builders of one release on the same day
# build with the same compilers, headers and tools, whatever their own machines run.
# The caller names the root and what it holds:
#   root_name      the root's kind, in its folder's name ("portable", "package", "windows")
#   root_suite     the release (bookworm, trixie)
#   root_packages  packages to install, with all they depend on (apt resolves them)
#   root_files     packages taken alone, without what they depend on
# and then:
#   build_root_arguments USAGE DEFAULT_OUT ARG...   reads the caller's [--fresh] [OUT] | --download:
#                                    sets fresh, download_only and out (made, absolute)
#   build_root_ready PIN...          with --download, fetches what a fresh root is made of and
#                                    those pins of library-pins.sh, and ends the script; else
#                                    sets build_root, made first (with --fresh, from the
#                                    newest packages) unless a complete one is kept, and
#                                    fetches the pins, which the root reads from /downloads
#   build_root_libraries KIND FILE...   sets libraries, the folder DOWNLOAD/KIND-libraries-KEY
#                                    that the root builds the pinned libraries into, KEY naming
#                                    FILEs (what builds them), the pins and the root's packages
#   build_root_build SCRIPT FOLDER:HOST_FOLDER[:ro]...   runs /src/SCRIPT inside, the tree at
#                                    /src, OUT at /out (OUT/build claimed, below), and writes
#                                    OUT/build-root.packages and OUT/build-root.release, the
#                                    record of the root and its release
#   build_root_claim FOLDER          empties FOLDER if another root built in it (its cache
#                                    would keep that root's compilers), and marks it this root's
#   build_root_run FOLDER[:ro]... -- SCRIPT ARG...   runs SCRIPT inside, with each FOLDER at
#                                    the path it has on the host (for a build whose lists the
#                                    host reads: the Windows tests, which ctest runs there)
# host_suite prints the host's release, the suite of a root of that release.
# Roots and packages live in the download folder, so that a clone unpacks them only once.

# The private apt and the download folder.
# shellcheck source=debian-source.sh
. "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"
debs="$download/debs"

build_root_arguments() {  # build_root_arguments USAGE DEFAULT_OUT ARG...
  local usage=$1 default=$2
  shift 2
  fresh="" download_only="" out=""
  case "${1:-}" in
    --fresh) fresh=1; shift ;;
    --download) download_only=1; shift
                [ $# -eq 0 ] || { echo "$usage" >&2; exit 2; }
                return 0 ;;
  esac
  [ $# -le 1 ] && [ -n "${1:-$default}" ] && [[ "${1:-}" != -* ]] || { echo "$usage" >&2; exit 2; }
  mkdir -p "${1:-$default}"
  out=$(cd "${1:-$default}" && pwd)
}

# apt on the root's suites, from the host's own mirror entries, with a state of its own:
# nothing of the host's apt is read or changed. The index must be signed, but may be past
# its dates (a builder's clock may be off; each package is checked by its hash).
root_apt() {  # root_apt apt-get|apt-cache ARGS...
  local program=$1 state="$source_root/.cache/apt-$root_name"
  shift
  private_apt "$state" "$program" -o "Dir::Cache::archives=$debs" -o "Dir::State::status=$state/status" \
    -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null -o APT::Architecture=amd64 \
    -o APT::Architectures=amd64 -o APT::Install-Recommends=false -o Acquire::Check-Date=false "$@"
}
root_index() {
  local state="$source_root/.cache/apt-$root_name"
  mkdir -p "$state/lists/partial" "$state/cache" "$debs/partial"
  : >"$state/status"
  archive_entries deb "$state/sources.list.d" "$root_suite" "$root_suite-updates"
  security_entry "$state/sources.list.d" "$root_suite" >"$state/sources.list.d/security.list"
  root_apt apt-get update -qq
}

# The packages the root is made of, one "name version architecture" a line, as apt
# resolves them now.
root_resolve() {
  root_index
  {
    root_apt apt-get install -s -q "${root_packages[@]}" 2>/dev/null |
      awk '$1 == "Inst" { arch = ""
                          for (i = 4; i <= NF; i++) if ($i ~ /^\[[a-z0-9]+\]\)$/) arch = substr($i, 2, length($i) - 3)
                          print $2, substr($3, 2), arch }'
    local p
    for p in "${root_files[@]}"; do
      root_apt apt-cache show --no-all-versions "$p" |
        awk '/^Package:/ { n = $2 } /^Version:/ { v = $2 } /^Architecture:/ { a = $2 } END { print n, v, a }'
    done
  } | LC_ALL=C sort -u
}

root_download_packages() {  # root_download_packages LISTING
  local names=() name version
  while read -r name version _; do names+=("$name=$version"); done <<<"$1"
  (cd "$debs" && root_apt apt-get download -q "${names[@]}" >/dev/null)
}

build_root_ready() {  # build_root_ready PIN...
  # Named by what makes it: the caller's script and this one.
  local root_key listing=""
  root_key=$(cat "$0" "${BASH_SOURCE[0]}" | sha256sum | cut -c1-12)
  if [ -n "$download_only" ]; then
    root_download_packages "$(root_resolve)"
    fetch_pins "$@"
    exit 0
  fi
  fetch_pins "$@"
  build_root=""
  if [ -z "$fresh" ]; then  # the newest complete root of this kind, if any
    build_root=$(ls -1td "$download/$root_name-root-$root_key"-*/.complete 2>/dev/null | head -n 1) || true
    [ -z "$build_root" ] || build_root=$(dirname "$build_root")
  fi
  if [ -z "$build_root" ]; then
    listing=$(root_resolve)
    [ -n "$listing" ] || { echo "$root_name: apt resolved no package for the build root" >&2; exit 1; }
    build_root="$download/$root_name-root-$root_key-$(sha256sum <<<"$listing" | cut -c1-12)"
  fi
  [ ! -f "$build_root/.complete" ] || return 0
  echo "$root_name: making the build root $build_root of $root_suite" >&2
  [ -n "$listing" ] || listing=$(root_resolve)
  root_download_packages "$listing"
  local part="$build_root.partial" db="$build_root.partial/var/lib/dpkg" control name version arch deb id
  rm -rf "$part"
  control=$(mktemp -d)
  mkdir -p "$db/info" "$db/updates" "$db/triggers"
  : >"$db/status"
  : >"$db/available"
  echo 1 >"$db/info/format"  # its files named for multiarch, pkg:arch.list
  # Each package unpacked, and recorded as installed in a dpkg database of the root: the
  # packaging tools ask it which package holds a library and what that package provides.
  while read -r name version arch; do
    deb="$debs/${name}_${version/:/%3a}_$arch.deb"
    id=$name
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" != same ] || id="$name:$arch"
    dpkg-deb -X "$deb" "$part" | sed -e 's|^\./$|/.|' -e 's|^\./|/|' -e 's|/$||' >"$db/info/$id.list"
    dpkg-deb -f "$deb" | awk '{ print } /^Package:/ { print "Status: install ok installed" }' >>"$db/status"
    echo >>"$db/status"
    rm -rf "$control"/*
    dpkg-deb -e "$deb" "$control"
    for f in shlibs symbols; do
      [ ! -f "$control/$f" ] || cp "$control/$f" "$db/info/$id.$f"
    done
  done <<<"$listing"
  rm -rf "$control"
  # The folders the build is bound into, and the temporary folder every build expects.
  mkdir -p "$part"/{src,out,downloads,libraries,dev,proc,tmp}
  chmod 1777 "$part/tmp"
  echo "$listing" >"$part/.packages"
  touch "$part/.complete"
  rm -rf "$build_root"
  mv "$part" "$build_root"
}

host_suite() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { echo "build-root: /etc/os-release names no release" >&2; exit 1; }
  echo "$codename"
}

build_root_libraries() {  # build_root_libraries KIND FILE...
  local kind=$1 key
  shift
  key=$(cat "$@" "$source_root/scripts/lib/libraries.sh" "$source_root/scripts/lib/library-pins.sh" "$build_root/.packages" |
        sha256sum | cut -c1-12)
  libraries="$download/$kind-libraries-$key"
  mkdir -p "$libraries"
}

# Into the root, with the tree, OUT and the given folders bound at fixed paths, so that
# no folder of this machine reaches the build. Root needs only a mount namespace; another
# user maps itself to root in a user namespace of its own.
build_root_build() {  # build_root_build SCRIPT FOLDER:HOST_FOLDER[:ro]...
  local script=$1
  shift
  build_root_claim "$out/build"
  local namespace=(unshare --mount --propagation private)
  [ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount --propagation private)
  "${namespace[@]}" /bin/bash -c '
    set -e
    r=$1 script=$2 epoch=$3
    mount --rbind /dev "$r/dev"
    mount --rbind /proc "$r/proc"
    mount -t tmpfs tmpfs "$r/tmp"
    mount --bind "$4" "$r/src"
    shift 4
    for bind in "$@"; do
      IFS=: read -r inside host mode <<<"$bind"
      mount --bind ${mode:+-o "$mode"} "$host" "$r$inside"
    done
    exec chroot "$r" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/nonexistent TZ=UTC LC_ALL=C.UTF-8 \
      SOURCE_DATE_EPOCH="$epoch" /bin/bash "/src/$script"
  ' _ "$build_root" "$script" "${SOURCE_DATE_EPOCH:-}" "$source_root" /out:"$out" "$@"
  cp "$build_root/.packages" "$out/build-root.packages"
  (. "$build_root/etc/os-release" && echo "$PRETTY_NAME") >"$out/build-root.release"
}

build_root_claim() {  # build_root_claim FOLDER
  if [ "$(cat "$1/.build-root" 2>/dev/null)" != "${build_root##*/}" ]; then
    rm -rf "$1"
    mkdir -p "$1"
    echo "${build_root##*/}" >"$1/.build-root"
  fi
}

# Into the root with host folders at their own paths, so that what the build writes down
# (ctest's lists name the programs, the scripts, the folders) holds on the host too. The
# root is seen through an overlay on a scratch folder, where those paths are made: the
# root itself is left as it is.
build_root_run() {  # build_root_run FOLDER[:ro]... -- SCRIPT ARG...
  local folders=() view status=0
  while [ "$1" != -- ]; do folders+=("$1"); shift; done
  shift
  local namespace=(unshare --mount --propagation private)
  [ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount --propagation private)
  view=$(mktemp -d)
  "${namespace[@]}" /bin/bash -c '
    set -e
    r=$1 view=$2 epoch=$3 count=$4
    shift 4
    mount -t tmpfs tmpfs "$view"
    mkdir "$view/changes" "$view/work" "$view/root"
    mount -t overlay overlay -o "lowerdir=$r,upperdir=$view/changes,workdir=$view/work" "$view/root"
    r=$view/root
    mount --rbind /dev "$r/dev"
    mount --rbind /proc "$r/proc"
    mount -t tmpfs tmpfs "$r/tmp"
    for ((i = 0; i < count; i++)); do
      IFS=: read -r folder mode <<<"$1"
      shift
      mkdir -p "$r$folder"
      mount --bind ${mode:+-o "$mode"} "$folder" "$r$folder"
    done
    exec chroot "$r" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/nonexistent TZ=UTC LC_ALL=C.UTF-8 \
      SOURCE_DATE_EPOCH="$epoch" /bin/bash "$@"
  ' _ "$build_root" "$view" "${SOURCE_DATE_EPOCH:-}" "${#folders[@]}" "${folders[@]}" "$@" || status=$?
  rmdir "$view"
  return "$status"
}
