#!/usr/bin/env bash
# Builds and runs every benchmark, printing their tables.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/bootstrap.sh"
cmake -S "$root" -B "$root/build" -DBUILD_TESTING=ON >/dev/null
cmake --build "$root/build" --target devnode_hashrate -j"$(nproc)"
echo "== zelk-devnode hash rate"
"$root/build/devnode_hashrate"
