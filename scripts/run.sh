#!/usr/bin/env bash
# Installs what is missing, builds the wallet and the local node, starts the node when
# nothing listens on its port yet, and runs the wallet; the node it started stops with it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/bootstrap.sh"
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
cmake -S "$root" -B "$root/build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build" --target zelk-wallet zelk-devnode -j"$(nproc)"

port=18735
node_pid=""
if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  log="$root/build/zelk-devnode.log"
  "$root/build/zelk-devnode" --port "$port" >"$log" 2>&1 &
  node_pid=$!
  trap 'kill "$node_pid" 2>/dev/null; wait "$node_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
  echo "zelk-devnode started on http://127.0.0.1:$port/api (log: $log)"
fi
"$root/build/zelk-wallet"
