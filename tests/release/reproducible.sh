#!/usr/bin/env bash
# Builds the release of the current commit twice, from two clones, and compares the two
# dist/ folders byte for byte. The second build varies what a builder's machine may:
#   the tree's path, and the order its file system lists it in (disorderfs);
#   the clock, 9523 hours (a year and a month, less 5 hours) behind (faketime), the time
#     zone, the locale and the umask;
#   the user (nobody, when run as root) and the home folder, so its download folder too:
#     it makes the three build roots and builds the Windows and Linux libraries itself,
#     from the same pinned tarballs and packages (the build roots run with their own clock).
#     That home is kept from run to run, as the first builder's is: a root or a library
#     folder is named by what makes it, so each is built by both builders, apart, in the
#     first run that needs it, and compared through what ships;
#   the number of CPUs: the first build runs on half of them, the second on all.
# diffoscope explains each difference into build-reproducible/, with both lists of sums.
# The first build is signed with a throw-away key; scripts/verify.sh must pass on it, and
# fail once any byte of any of its files is changed.
set -Eeuo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
report="$root/build-reproducible"
trap 'echo "reproducible: \"$BASH_COMMAND\" failed with exit status $? (line $LINENO)" >&2' ERR

"$root/scripts/bootstrap.sh" reproducible
# shellcheck source=../../scripts/lib/debian-source.sh
. "$root/scripts/lib/debian-source.sh"
if [ -n "$(git -C "$root" status --porcelain)" ]; then
  echo "reproducible: the tree has changes that are not committed; this checks the commit $(git -C "$root" rev-parse --short HEAD)"
fi
rm -rf "$report"
mkdir -p "$report"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-reproducible.XXXXXX")
chmod 755 "$work"
mounted=""
cleanup() {
  if [ -n "$mounted" ]; then fusermount3 -u "$mounted" 2>/dev/null || umount -l "$mounted"; fi
  rm -rf "$work"
}
trap cleanup EXIT

first="$work/first/zelk-wallet"
second_source="$work/second/disk/zelk-wallet-copy"
second="$work/second/listed-in-another-order/zelk-wallet-copy"
git clone -q --no-hardlinks "$root" "$first"
git clone -q --no-hardlinks "$root" "$second_source"

# A throw-away signer for the first build.
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key "ZELK Wallet test signer <signer@example.invalid>" ed25519 sign never 2>/dev/null
signer=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
gpg --batch --armor --export "$signer" >"$work/signer.asc" 2>/dev/null

# What both builders download, fetched once: the pinned tarballs and the newest packages
# of the three build roots. The second builder's home gets a copy of what it lacks (each
# file is checked against the archive's index again), and nothing that the first built:
# it makes its own build roots and libraries. nobody cannot reach root's home.
fetch_pins "${!pins[@]}"
"$root/scripts/portable.sh" --download
"$root/scripts/package.sh" --download
"$root/scripts/windows-release.sh" --download
as_user=()
user=$(id -un)
home="$download/second-builder"
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  user=nobody
  home=/var/cache/zelk-wallet/second-builder
else
  echo "reproducible: SKIPPED varying the user: only root can build as another user"
fi
mkdir -p "$home/.cache/zelk-wallet/debs" "$second"
cp -n "$download"/*.orig.tar.* "$home/.cache/zelk-wallet/"
cp -n "$download"/debs/*.deb "$home/.cache/zelk-wallet/debs/"
[ -z "${as_user[*]}" ] || chown -R nobody:nogroup "$work/second" "$home"
disorderfs --multi-user=yes --shuffle-dirents=yes "$second_source" "$second" >/dev/null
mounted=$second

# The two builds at once, so that the machine is busy while either waits: the first on
# half the CPUs, the second, which builds its libraries and roots too, on all of them.
cpus=$(nproc)
half=$(((cpus + 1) / 2))
half_cpus=$(/usr/bin/python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0))[:$half])))")
timed() {  # timed NAME LOG COMMAND...: runs COMMAND into LOG, then says how long it took
  local name=$1 log=$2 began status=0
  shift 2
  began=$(date +%s)
  "$@" >"$log" 2>&1 || status=$?
  echo "reproducible: the $name build took $(($(date +%s) - began)) s"
  [ "$status" -eq 0 ] || { echo "reproducible: the $name build failed:" >&2; tail -n 30 "$log" >&2; }
  return "$status"
}
echo "reproducible: the first build, in $first, on $half CPUs"
timed first "$report/first.log" taskset -c "$half_cpus" \
  bash -c 'cd "$1" && export TZ=UTC LANG=C && umask 022 && ./scripts/release.sh --sign "$2"' _ "$first" "$signer" &
first_build=$!
# The clock goes back, not on: files that `touch` marks with a time ahead of the real one
# would stay newer than what the build writes, and ninja would regenerate for ever.
echo "reproducible: the second build, in $second, as $user, on $cpus CPUs, 9523 hours back in time"
# Only the archive's signatures are checked against the true time: Debian 13's apt has
# them verified by sqv, which refuses a signature made after its clock.
second_status=0
timed second "$report/second.log" \
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" USER="$user" LOGNAME="$user" LANG=fr_CH.UTF-8 \
  TZ=XYZ-14 FAKETIME_SKIP_CMDS=sqv,gpgv "${as_user[@]}" faketime -f -9523h \
  bash -c 'umask 002 && cd "$1" && ./scripts/release.sh' _ "$second" || second_status=$?
first_status=0
wait "$first_build" || first_status=$?
[ "$first_status" -eq 0 ] && [ "$second_status" -eq 0 ] || exit 1

cp "$first/dist/SHA256SUMS" "$report/first.SHA256SUMS"
cp "$second/dist/SHA256SUMS" "$report/second.SHA256SUMS"
differ=0
for path in "$first"/dist/* "$second"/dist/*; do
  name=$(basename "$path")
  [ "$name" != SHA256SUMS.asc ] || continue
  [ ! -e "$report/compared-$name" ] || continue
  touch "$report/compared-$name"
  if ! cmp -s "$first/dist/$name" "$second/dist/$name"; then
    differ=1
    echo "reproducible: $name differs between the builds; diffoscope's report: build-reproducible/diffoscope-$name.txt" >&2
    diffoscope --text "$report/diffoscope-$name.txt" --max-report-size 4000000 \
      "$first/dist/$name" "$second/dist/$name" >/dev/null 2>&1 || true
    head -n 40 "$report/diffoscope-$name.txt" >&2 || true
  fi
done
rm -f "$report"/compared-*
[ "$differ" -eq 0 ] || exit 1
echo "reproducible: the two builds are the same bytes:"
sed 's/^/  /' "$report/first.SHA256SUMS"

# verify.sh: the signed release verifies, the unsigned one too, and one changed byte
# anywhere, or a file added, is found.
fails() {  # fails WHAT DIST [ARGS...]: verify.sh must fail on DIST
  local what=$1
  shift
  if "$root/scripts/verify.sh" "$@" >"$work/verify.log" 2>&1; then
    echo "reproducible: verify.sh passed $what:" >&2
    cat "$work/verify.log" >&2
    exit 1
  fi
}
says() {  # says WHAT DIST [ARGS...]: verify.sh passes on DIST, its last line "... DIST WHAT"
  local what=$1 dist=$2
  shift
  "$root/scripts/verify.sh" "$@" >"$work/verify.log" 2>&1 || { cat "$work/verify.log" >&2; exit 1; }
  [ "$(tail -n 1 "$work/verify.log")" = "verify.sh: $dist $what" ] ||
    { echo "reproducible: verify.sh did not end with \"$what\":" >&2; cat "$work/verify.log" >&2; exit 1; }
}
says "verifies, signed" "$first/dist" --key "$work/signer.asc"
# A user who expected a signature is told there is none; asked for one, it fails.
says "matches its SHA256SUMS, but is unsigned: nothing says who made it" "$second/dist"
fails "asked for a signature on the unsigned release" "$second/dist" --key "$work/signer.asc"
for path in "$first"/dist/*; do
  name=$(basename "$path")
  rm -rf "$work/tampered" && cp -r "$first/dist" "$work/tampered"
  size=$(stat -c %s "$path")
  # The middle byte, each of its bits flipped.
  printf "$(printf '\\%03o' $(($(od -An -tu1 -j $((size / 2)) -N1 "$path") ^ 255)))" |
    dd of="$work/tampered/$name" bs=1 seek=$((size / 2)) conv=notrunc status=none
  cmp -s "$path" "$work/tampered/$name" && { echo "reproducible: $name was not changed" >&2; exit 1; }
  fails "with one byte of $name changed" "$work/tampered" --key "$work/signer.asc"
done
rm -rf "$work/tampered" && cp -r "$first/dist" "$work/tampered"
echo extra >"$work/tampered/extra.txt"
fails "with a file added" "$work/tampered" --key "$work/signer.asc"
gpg --batch --quiet --passphrase '' --quick-gen-key "Someone else <else@example.invalid>" ed25519 sign never 2>/dev/null
gpg --batch --armor --export "Someone else" >"$work/else.asc" 2>/dev/null
fails "with another signer's key" "$first/dist" --key "$work/else.asc"
echo "reproducible: verify.sh passes on the release (saying whether it is signed), and fails on a changed byte of each file, a file added, another signer and a signature asked of the unsigned one"
