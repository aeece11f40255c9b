#!/usr/bin/env bash
# Proves the README's two commands on a machine that has nothing: makes a fresh minbase
# root of a Debian release with debootstrap, copies a clean clone of the current commit
# into it, and there runs the run command (which has no display, so it must build and
# then end with its one "Error: " line), the test command, and the test command again
# (which must download and rebuild nothing), N times with --again N (once by default).
# With --release it runs only the release command instead, from a clone in another
# folder (/srv/another-builder/zelk-wallet), as a second builder would, and prints the
# sums of its dist/. Needs root.
#   scripts/fresh-root.sh [--again N | --release] trixie|bookworm [directory]   (default .cache/roots/<release>)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage="usage: scripts/fresh-root.sh [--again N | --release] RELEASE [DIRECTORY]"
again=1
release_only=""
if [ "${1:-}" = --again ]; then
  again=${2:-}
  [[ "$again" =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }
  shift 2
elif [ "${1:-}" = --release ]; then
  release_only=1
  shift
fi
release=${1:?$usage}
target=${2:-$root/.cache/roots/$release}
[ "$(id -u)" -eq 0 ] || { echo "fresh-root: debootstrap and chroot need root" >&2; exit 1; }
if [ -e "$target" ]; then
  echo "fresh-root: $target exists; a fresh root needs a new directory" >&2
  exit 1
fi
command -v debootstrap >/dev/null || {
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
}

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"; done
}
trap cleanup EXIT
log_dir="$target.logs"
mkdir -p "$log_dir"
seconds() { local start=$1; echo $(( $(date +%s) - start )); }
results=()

start=$(date +%s)
debootstrap --variant=minbase "$release" "$target" >"$log_dir/debootstrap.log" 2>&1 || {
  tail -n 20 "$log_dir/debootstrap.log"; exit 1; }
results+=("root of $release made in $(seconds "$start") s")
for m in proc sys dev dev/pts; do
  mount --bind "/$m" "$target/$m"
  mounted+=("$target/$m")
done
mount -t tmpfs tmpfs "$target/dev/shm"
mounted+=("$target/dev/shm")
cp /etc/resolv.conf "$target/etc/resolv.conf"

commit=$(git -C "$root" rev-parse HEAD)
tree=/root/zelk
[ -z "$release_only" ] || tree=/srv/another-builder/zelk-wallet
mkdir -p "$(dirname "$target$tree")"
git clone -q --no-hardlinks "$root" "$target$tree"
git -C "$target$tree" checkout -q --detach "$commit"
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
  echo "fresh-root: note: uncommitted changes are not in the copy; it holds $commit"

# A login-like environment with nothing of this shell's in it. The root becomes the root
# of a mount namespace of its own (pivot_root), as a machine's is, not only a chroot: in a
# chroot the kernel refuses user namespaces, which building as another user enters.
in_root() {
  unshare --mount --propagation private --fork /bin/bash -c '
    set -e
    mount --rbind "$1" "$1"
    cd "$1"
    mkdir -p .host
    pivot_root . .host
    cd /
    umount -l /.host
    exec chroot / /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c "cd $2 && $3"
  ' _ "$target" "$tree" "$1"
}

if [ -n "$release_only" ]; then
  start=$(date +%s)
  in_root ./scripts/release.sh >"$log_dir/release.log" 2>&1 || {
    tail -n 40 "$log_dir/release.log"; echo "fresh-root: the release command failed" >&2; exit 1; }
  echo "fresh-root: Debian $release at $commit: the release command passed in $(seconds "$start") s; its dist/SHA256SUMS:"
  sed 's/^/  /' "$target$tree/dist/SHA256SUMS"
  exit 0
fi

start=$(date +%s)
status=0
in_root ./scripts/run.sh >"$log_dir/run.log" 2>&1 || status=$?
last=$(tail -n 1 "$log_dir/run.log")
if [ "$status" -eq 0 ] || [[ "$last" != Error:* ]] || [ "$(grep -c '^Error: ' "$log_dir/run.log")" -ne 1 ]; then
  tail -n 30 "$log_dir/run.log"
  echo "fresh-root: the run command did not build and end with one \"Error: \" line (exit $status)" >&2
  exit 1
fi
results+=("run command: built, then \"$last\" (exit $status) in $(seconds "$start") s")

start=$(date +%s)
in_root ./scripts/test.sh >"$log_dir/test.log" 2>&1 || {
  tail -n 40 "$log_dir/test.log"; echo "fresh-root: the test command failed" >&2; exit 1; }
results+=("test command: passed in $(seconds "$start") s ($(grep -c ' Passed ' "$log_dir/test.log") test runs passed)")

for ((run = 1; run <= again; run++)); do
  log="$log_dir/test-again-$run.log"
  start=$(date +%s)
  in_root ./scripts/test.sh >"$log" 2>&1 || {
    tail -n 40 "$log"; echo "fresh-root: the test command failed when run again ($run of $again)" >&2; exit 1; }
  # What a run after the first must not do: install, fetch, subset or compile anything again.
  if grep -E '^(bootstrap: installing|Get:)|(Building|Linking|Subsetting)' "$log" >"$log_dir/redone.txt"; then
    head -n 20 "$log_dir/redone.txt"
    echo "fresh-root: the test command, run again ($run of $again), downloaded or rebuilt something" >&2
    exit 1
  fi
  results+=("test command again ($run of $again): passed in $(seconds "$start") s, downloading and rebuilding nothing")
done

echo "fresh-root: Debian $release at $commit (logs in $log_dir):"
printf '  passed: %s\n' "${results[@]}"
