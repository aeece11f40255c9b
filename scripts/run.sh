#!/usr/bin/env bash
# Installs what is missing, builds the wallet and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/bootstrap.sh"
cmake -S "$root" -B "$root/build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build" --target zelk-wallet -j"$(nproc)"
exec "$root/build/zelk-wallet"
