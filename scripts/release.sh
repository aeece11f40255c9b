#!/usr/bin/env bash
# Builds every release file of the current commit into dist/, the same bytes on every
# machine on the same day (the Debian package on every machine of its Debian release):
#   zelk-wallet_VERSION+debN_amd64.deb          the Debian package of this host's release,
#                                               the same bytes from any host of it
#   zelk-wallet-VERSION-linux-x86_64.tar.gz     the Linux program for every distribution,
#                                               the same bytes from either release
#   zelk-wallet-VERSION-windows-x64-setup.exe   the Windows installer, and the Windows program
#   zelk-wallet-VERSION-windows-x64.zip         and local node to run where unpacked: the
#                                               same bytes from either release
#   BUILDINFO    the commit, its time, and every package and pinned tarball that went in
#   SHA256SUMS   the sums of all of them, and SHA256SUMS.asc beside it when a key is named
#   scripts/release.sh [--sign KEY]     KEY (or ZELK_SIGNING_KEY) names the signer's gpg key
# scripts/verify.sh checks such a folder; README.md says how to rebuild and compare.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
key=${ZELK_SIGNING_KEY:-}
while [ $# -gt 0 ]; do
  case "$1" in
    --sign) [ $# -ge 2 ] || { echo "release.sh: --sign needs a key" >&2; exit 2; }
            key=$2; shift 2 ;;
    *) echo "release.sh: no option \"$1\"; usage: scripts/release.sh [--sign KEY]" >&2; exit 2 ;;
  esac
done

cd "$root"
"$root/scripts/bootstrap.sh" release
# A release is a commit: a change beside it would be in the files and in no record.
if [ -n "$(git status --porcelain)" ]; then
  echo "release.sh: the tree has changes that are not committed:" >&2
  git status --short >&2
  exit 1
fi
if [ -n "$key" ]; then
  command -v gpg >/dev/null || { echo "release.sh: signing needs gpg (Debian's package gnupg)" >&2; exit 1; }
  gpg --batch --list-secret-keys "$key" >/dev/null 2>&1 ||
    { echo "release.sh: gpg has no secret key \"$key\"" >&2; exit 1; }
fi

# One environment for every builder, so that nothing of the machine reaches the bytes:
# the commit's time, one time zone, locale and umask; every file is built in a build
# root of Debian's packages, not with the host's.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8 CMAKE_GENERATOR=Ninja
unset LANGUAGE
umask 022
out="$root/build-release"
dist="$root/dist"
rm -rf "$out" "$dist"
mkdir -p "$out" "$dist"

echo "release.sh: the Debian package"
# From the newest packages of a build root of this host's release.
"$root/scripts/package.sh" --fresh "$out/package" >/dev/null
cp "$out"/package/zelk-wallet_*.deb "$dist/"

echo "release.sh: the Linux build for every distribution"
# From the newest packages of its Debian 12 build root.
"$root/scripts/portable.sh" --fresh "$out/portable" >/dev/null
cp "$out"/portable/zelk-wallet-*-linux-x86_64.tar.gz "$dist/"

echo "release.sh: the Windows installer and zip"
# From the newest packages of its Debian 13 build root.
"$root/scripts/windows-release.sh" --fresh "$out/windows" >/dev/null
cp "$out"/windows/zelk-wallet-*-windows-x64-setup.exe "$out"/windows/zelk-wallet-*-windows-x64.zip "$dist/"
prefix=$(cat "$out/windows/libraries")

echo "release.sh: checking what ships"
# shellcheck source=lib/debian-source.sh
. "$root/scripts/lib/debian-source.sh"
/usr/bin/python3 "$root/packaging/check_release.py" "$dist" "$SOURCE_DATE_EPOCH" "$root" "$download" "$prefix"

"$root/scripts/lib/buildinfo.sh" "$prefix" "$out/package" "$out/windows" "$out/portable" >"$dist/BUILDINFO"
(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
   xargs sha256sum >SHA256SUMS)
if [ -n "$key" ]; then
  gpg --batch --yes --local-user "$key" --armor --detach-sign --output "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS"
fi
echo "release.sh: dist/ holds"
sed 's/^/  /' "$dist/SHA256SUMS"
