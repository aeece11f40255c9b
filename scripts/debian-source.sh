# Sourced by bootstrap.sh and windows-deps.sh, not run: the user's download folder, and
# the fetching of an upstream tarball, pinned by its SHA-256, from Debian's source archive.
#   fetch_source PACKAGE FILE SHA256   leaves FILE, checked, in "$download"

source_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Downloads are kept in the user's cache, outside the clone, so that another clone on this
# machine unpacks them without asking the archive again.
download="${XDG_CACHE_HOME:-${HOME:-$source_root/.cache}/.cache}/zelk-wallet"

# Sources come from Debian's archive through a private apt set-up that leaves the system's
# sources untouched: the host's own mirror, asked for the suite that carries them.
source_suite=trixie
apt_dir="$source_root/.cache/apt"
source_index_ready=""
source_apt() {  # source_apt APT-GET-ARGS...: apt-get on the private deb-src entries
  # The private folders are the caller's: apt downloads into them as that user, root
  # included (as root it would hand the downloads to its own sandbox user).
  apt-get -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" -o Dir::Etc::SourceList=/dev/null \
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=true \
    -o APT::Sandbox::User=root "$@"
}
source_index() {  # the private entries and their index, fetched once a run
  [ -z "$source_index_ready" ] || return 0
  set_up_source_entries
  source_apt update -q
  source_index_ready=1
}
set_up_source_entries() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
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
  done > "$apt_dir/sources.list.d/pins.list"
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
  done > "$apt_dir/sources.list.d/pins.sources"
  if [ ! -s "$apt_dir/sources.list.d/pins.list" ] && [ ! -s "$apt_dir/sources.list.d/pins.sources" ]; then
    echo "debian-source: no Debian archive entry for '$codename' in the apt sources" >&2
    exit 1
  fi
}

fetch_source() {  # fetch_source PACKAGE FILE SHA256
  local package=$1 file=$2 sha256=$3
  echo "$sha256  $download/$file" | sha256sum --check --status 2>/dev/null && return 0
  # Only the upstream tarball: the pool folder comes from the archive's signed index,
  # and the download is checked against the pinned hash.
  source_index
  local listing uri
  listing=$(mktemp -d)
  uri=$(cd "$listing" && source_apt source --download-only --print-uris "$package/$source_suite" 2>/dev/null |
        sed -n "s/^'\\([^']*\\/\\)[^'/]*' .*/\\1/p" | head -n 1)
  rmdir "$listing"
  if [ -z "$uri" ]; then
    echo "debian-source: the archive names no source package $package in $source_suite" >&2
    exit 1
  fi
  mkdir -p "$download"
  /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file "$uri$file" "$download/$file.part" \
    "SHA256:$sha256" >/dev/null
  mv "$download/$file.part" "$download/$file"
}
