# Sourced by bootstrap.sh, build-root.sh, release.sh and the reproducible test, not run:
# the pins of library-pins.sh, the user's download folder, and the fetching of an
# upstream tarball, pinned by its SHA-256, from Debian's source archive.
#   fetch_source PACKAGE[/SUITE] FILE SHA256   leaves FILE, checked, in "$download"
#   fetch_pins NAME...                         the same for those pins of library-pins.sh
# SUITE is trixie unless the pin names another (a version only testing carries yet).

source_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# What it fetches: the pins.
# shellcheck source=library-pins.sh
. "$source_root/scripts/lib/library-pins.sh"
# Downloads are kept in the user's cache, outside the clone, so that another clone on this
# machine unpacks them without asking the archive again.
download="${XDG_CACHE_HOME:-${HOME:-$source_root/.cache}/.cache}/zelk-wallet"

# Sources come from Debian's archive through a private apt set-up that leaves the system's
# sources untouched: the host's own mirror, asked for the suites that carry them.
source_suite=trixie
apt_dir="$source_root/.cache/apt"
source_suites_indexed=" "
private_apt() {  # private_apt STATE apt-get|apt-cache ARGS...: apt on STATE's entries and index alone
  # The private folders are the caller's: apt downloads into them as that user, root
  # included (as root it would hand the downloads to its own sandbox user). The index
  # must be signed, but may be past its Valid-Until: a testing suite's lasts a week, so a
  # mirror that lags or a snapshot of the archive would refuse it, and what is trusted is
  # each download's hash, which the signed index names.
  local state=$1 program=$2
  shift 2
  "$program" -o "Dir::Etc::SourceParts=$state/sources.list.d" -o Dir::Etc::SourceList=/dev/null \
    -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache" -o Debug::NoLocking=true \
    -o APT::Sandbox::User=root -o Acquire::Check-Valid-Until=false "$@"
}
source_apt() { private_apt "$apt_dir" "$@"; }  # on the private deb-src entries
source_index() {  # source_index SUITE: the private entries and their index, once a run
  case "$source_suites_indexed" in *" $1 "*) return 0 ;; esac
  source_suites_indexed="$source_suites_indexed$1 "
  # shellcheck disable=SC2086 # one word a suite
  set_up_source_entries $source_suites_indexed
  source_apt apt-get update -q
}
set_up_source_entries() {  # set_up_source_entries SUITE...
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  archive_entries deb-src "$apt_dir/sources.list.d" "$@"
}
archive_entries() {  # archive_entries deb|deb-src FOLDER SUITE...: FOLDER's entries, for SUITEs
  local type=$1 folder=$2
  shift 2
  mkdir -p "$folder"
  rm -f "$folder/"*
  local codename suites="$*"
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  # The host's main archive entries (those listing its own release as a suite), as
  # entries of TYPE for SUITEs; one-line entries first, then deb822 stanzas.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v codename="$codename" -v suites="$suites" -v type="$type" '
      $1 == "deb" { i = 2
                    if ($2 ~ /^\[/) while (i <= NF && $i !~ /\]$/) i++
                    if ($2 ~ /^\[/) i++
                    if ($(i + 1) == codename) { line = type
                                                for (j = 2; j <= i; j++) line = line " " $j
                                                n = split(suites, s, " ")
                                                for (j = 1; j <= n; j++) print line " " s[j] " main" } }' "$f"
  done > "$folder/pins.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Paragraph mode: one stanza a record; keep those of Types deb whose Suites name the release.
    awk -v codename="$codename" -v suites="$suites" -v type="$type" 'BEGIN { RS = ""; FS = "\n" }
         { deb = 0; ours = 0; out = ""
           for (i = 1; i <= NF; i++) {
             line = $i
             if (line ~ /^Types:/) {
               n = split(substr(line, 7), t, /[ \t]+/)
               for (j = 1; j <= n; j++) if (t[j] == "deb") deb = 1
               line = "Types: " type
             } else if (line ~ /^Suites:/) {
               n = split(substr(line, 8), t, /[ \t]+/)
               for (j = 1; j <= n; j++) if (t[j] == codename) ours = 1
               line = "Suites: " suites
             } else if (line ~ /^Components:/) {
               line = "Components: main"
             }
             out = out line "\n"
           }
           if (deb && ours) printf "%s\n", out }' "$f"
  done > "$folder/pins.sources"
  if [ ! -s "$folder/pins.list" ] && [ ! -s "$folder/pins.sources" ]; then
    echo "debian-source: no Debian archive entry for '$codename' in the apt sources" >&2
    exit 1
  fi
}

security_entry() {  # security_entry FOLDER SUITE: SUITE's security archive, as a one-line deb entry
  # Where the host takes its own security updates, else beside the main archive of
  # FOLDER's entries (archive_entries).
  local folder=$1 suite=$2 codename uri
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk -v suite="$codename-security" '
      $1 == "deb" { i = 2; if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                    if ($(i + 1) == suite) { print $i; exit } }
      /^URIs:/ { uri = $2 } /^Suites:/ { for (j = 2; j <= NF; j++) if ($j == suite) { print uri; exit } }')
  if [ -z "$uri" ]; then
    uri=$(cat "$folder/"* | awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                                                print $i; exit } /^URIs:/ { print $2; exit }')
    uri="${uri%/}-security"
  fi
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite-security main"
}

fetch_source() {  # fetch_source PACKAGE[/SUITE] FILE SHA256
  local package=${1%/*} suite=$source_suite file=$2 sha256=$3
  [ "$1" = "$package" ] || suite=${1##*/}
  echo "$sha256  $download/$file" | sha256sum --check --status 2>/dev/null && return 0
  # Only the upstream tarball. The signed index must name it with the pinned hash, in any
  # of the package's versions there (an orig tarball outlives a Debian revision); the
  # download comes from the address apt gives that version, checked against the hash.
  source_index "$suite"
  local version hash listing uri
  read -r version hash < <(source_apt apt-cache showsrc "$package" 2>/dev/null |
    awk -v package="$package" -v file="$file" '/^Package:/ { ours = $2 == package } /^Version:/ { version = $2 }
                         /^[^ ]/ { sums = /^Checksums-Sha256:/; next } ours && sums && $3 == file { print version, $1; exit }') || true
  if [ -z "$version" ]; then
    echo "debian-source: the archive's $suite index names no $file in source package $package" >&2
    exit 1
  fi
  if [ "$hash" != "$sha256" ]; then
    echo "debian-source: the archive's signed index gives $file the SHA-256 $hash, not the pinned $sha256" >&2
    exit 1
  fi
  listing=$(mktemp -d)
  uri=$(cd "$listing" && source_apt apt-get source --download-only --print-uris "$package=$version" 2>/dev/null |
        awk -v file="$file" -v sum="SHA256:$sha256" '$2 == file && $4 == sum { print substr($1, 2, length($1) - 2) }')
  rmdir "$listing"
  mkdir -p "$download"
  /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file "$uri" "$download/$file.part" \
    "SHA256:$sha256" >/dev/null
  mv "$download/$file.part" "$download/$file"
}

fetch_pins() {  # fetch_pins NAME...
  local name package file sha256
  for name in "$@"; do
    read -r package file sha256 <<<"${pins[$name]}"
    fetch_source "$package" "$file" "$sha256"
  done
}
