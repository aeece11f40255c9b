#!/usr/bin/env bash
# Checks a release folder: every file in it is listed in its SHA256SUMS with the right
# sum, and nothing listed is missing; with a SHA256SUMS.asc beside it, that the signature
# over SHA256SUMS is good. The signer's key is the one given with --key (a public key
# file, as the project publishes it), or else one already in the user's gpg keyring.
#   scripts/verify.sh DIST [--key PUBLIC_KEY_FILE]
# Exits 0 only when everything checks (an unsigned folder too, said so, unless --key
# asks for a signature); says what failed otherwise.
set -euo pipefail
usage="usage: scripts/verify.sh DIST [--key PUBLIC_KEY_FILE]"
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
dist=$1
shift
key_file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --key) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
           key_file=$(realpath "$2"); shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
cd "$dist"
[ -f SHA256SUMS ] || { echo "verify.sh: $dist has no SHA256SUMS" >&2; exit 1; }

failed=0
sha256sum --check --strict SHA256SUMS || failed=1
# A file that no sum covers was not part of the release.
while IFS= read -r name; do
  if ! cut -d' ' -f3- SHA256SUMS | grep -qxF -- "$name"; then
    echo "$name: not listed in SHA256SUMS"
    failed=1
  fi
done < <(find . -maxdepth 1 -type f ! -name SHA256SUMS ! -name SHA256SUMS.asc -printf '%P\n' | LC_ALL=C sort)

if [ -f SHA256SUMS.asc ]; then
  gpg_home=""
  if [ -n "$key_file" ]; then
    # Only the given key may have signed: a keyring of that key alone.
    gpg_home=$(mktemp -d)
    trap 'rm -rf "$gpg_home"' EXIT
    gpg --homedir "$gpg_home" --batch --quiet --import "$key_file"
  fi
  if gpg ${gpg_home:+--homedir "$gpg_home"} --batch --verify SHA256SUMS.asc SHA256SUMS; then
    echo "SHA256SUMS.asc: good signature"
  else
    echo "SHA256SUMS.asc: the signature does not check"
    failed=1
  fi
elif [ -n "$key_file" ]; then
  echo "verify.sh: a key was given, but $dist has no SHA256SUMS.asc"
  failed=1
else
  # Sums alone prove the files are the ones listed, not who listed them.
  echo "SHA256SUMS.asc: none; the release is not signed"
fi
if [ "$failed" -ne 0 ]; then
  echo "verify.sh: $dist does NOT verify" >&2
  exit 1
fi
if [ -f SHA256SUMS.asc ]; then
  echo "verify.sh: $dist verifies, signed"
else
  echo "verify.sh: $dist matches its SHA256SUMS, but is unsigned: nothing says who made it"
fi
