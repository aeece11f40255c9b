#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit, interface
# and API tests under AddressSanitizer and UndefinedBehaviorSanitizer, the worker, cell
# and node tests under ThreadSanitizer, each fuzz target for a bounded time, then the
# whole suite in the normal build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
fuzz_seconds=${ZELK_FUZZ_SECONDS:-30}
"$root/scripts/bootstrap.sh" test

cmake -S "$root" -B "$root/build-asan" -DBUILD_TESTING=ON -DZELK_SANITIZE=address,undefined >/dev/null
cmake --build "$root/build-asan" --target unit_tests ui_tests api_tests wallet_probe layout_dump -j"$jobs"
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs" -L '^(unit|ui|api|exit)$'

cmake -S "$root" -B "$root/build-tsan" -DBUILD_TESTING=ON -DZELK_SANITIZE=thread >/dev/null
cmake --build "$root/build-tsan" --target api_tests unit_tests devnode_tests -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
  ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" -L '^(unit|api|devnode)$'

CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -DZELK_FUZZ=ON >/dev/null
cmake --build "$root/build-fuzz" -j"$jobs"
for target in balance_reply status_fold send_amount unsigned_number; do
  found=$(mktemp -d)
  log="$root/build-fuzz/$target.log"
  echo "fuzzing $target for ${fuzz_seconds}s"
  status=0
  "$root/build-fuzz/${target}_fuzz" -max_total_time="$fuzz_seconds" -max_len=4096 -print_final_stats=1 \
    "$found" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  rm -rf "$found"
  grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    echo "fuzz target $target failed"
    exit 1
  fi
done

cmake -S "$root" -B "$root/build" -DBUILD_TESTING=ON >/dev/null
cmake --build "$root/build" -j"$jobs"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"
