#!/usr/bin/env bash
# Installs what the benchmarks need (their peers included), builds, runs every benchmark
# and writes the tables to build/bench/results.md. Takes about half an hour.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
"$root/scripts/bootstrap.sh" bench
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
cmake -S "$root" -B "$build" -DBUILD_TESTING=ON -DZELK_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target zelk-wallet zelk-launch zelk-devnode wallet_probe layout_dump launch_and_wait bare_stack idle_floor frame_cost \
  load_headless devnode_hashrate qr_picture
mkdir -p "$build/bench"
out="$build/bench/results.md"
{
  echo "# Benchmark results"
  echo
  echo "Made by \`./bench/run.sh\` on $(date -u +%Y-%m-%d), $(nproc) cores, $(uname -r)."
  echo
  echo "## 1. Whole process beside the peers"
  echo
  /usr/bin/python3 "$root/bench/peers.py" "$build" "$build/bench/peers.md" >/dev/null
  cat "$build/bench/peers.md"
  echo
  echo "## 2. Frame function per screen (headless, real fonts)"
  echo
  echo '```'
  "$build/frame_cost" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep -E '^(Benchmark|(frame_function|content_scale).*_(median|min|max) )' || true
  echo '```'
  echo
  echo "## 3. Result latency (real window)"
  echo
  /usr/bin/python3 "$root/bench/latency.py" "$build"
  echo
  echo "## 4. Load: 1 000 Refresh clicks against a node that answers after 5 s"
  echo
  /usr/bin/python3 "$root/bench/load.py" "$build"
  echo
  echo "## 5. The local node's hash rate"
  echo
  echo '```'
  "$build/devnode_hashrate"
  echo '```'
  # The Windows build, when the test command's windows stage has made it.
  if [ -f "$root/build-windows/zelk-wallet.exe" ]; then
    echo
    echo "## 6. The Windows build under Wine, beside the Linux build"
    echo
    /usr/bin/python3 "$root/bench/wine.py" "$build" "$root/build-windows" "$build/bench/wine.md" >/dev/null
    cat "$build/bench/wine.md"
  fi
  echo
  echo "## 7. The menu's start with the local node, and the node idling"
  echo
  /usr/bin/python3 "$root/bench/local_node.py" "$build"
  echo
  echo "## 8. A screen reader's requests, and the idle CPU with and without one"
  echo
  /usr/bin/python3 "$root/bench/access_latency.py" "$build"
  echo
  echo "## 9. A key press with a screen reader hearing every key first, and without one"
  echo
  /usr/bin/python3 "$root/bench/key_latency.py" "$build"
  echo
  echo "## 10. The Receive screen's QR code: made, and uploaded to a texture (a display of its own)"
  echo
  echo '```'
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/qr_picture" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '^(scale|GL|first|Benchmark|qr.*_(median|min|max) )' || true
  echo '```'
  if [ -f "$root/build-windows/uia_client.exe" ]; then
    echo
    echo "## 11. UI Automation under Wine: the whole tree walked through the node API, each element asked for its Text pattern"
    echo
    echo '```'
    /usr/bin/python3 "$root/bench/uia_walk.py" "$root/build-windows"
    echo '```'
  fi
  echo
  echo "## 12. From a block found, or mining stopped by the node, to its notification on the session bus"
  echo
  /usr/bin/python3 "$root/bench/notice_latency.py" "$build" 2>/dev/null
} | tee "$out"
echo "written: $out"
