#!/usr/bin/env bash
# Installs what is missing, builds the wallet, its launcher and the local node, and runs
# the wallet as its menu entry does: through zelk-launch, which starts the node when none
# answers on its port and stops it once no wallet started this way runs. Arguments go to
# the launcher: --no-local-node runs the wallet alone.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/bootstrap.sh"
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
cmake -S "$root" -B "$root/build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build" --target zelk-wallet zelk-launch zelk-devnode -j"$(nproc)"
exec "$root/build/zelk-launch" "$@"
