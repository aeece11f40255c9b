#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the worker and
# cell tests once more under ThreadSanitizer, then the whole suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
"$root/scripts/bootstrap.sh" test

cmake -S "$root" -B "$root/build-tsan" -DBUILD_TESTING=ON -DZELK_SANITIZE=thread >/dev/null
cmake --build "$root/build-tsan" --target api_tests unit_tests devnode_tests -j"$jobs"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" -R '^(Wire|BalanceWorker|MiningWorker|StopWorker|SharedCell|DevNode)\.'
unset TSAN_OPTIONS

cmake -S "$root" -B "$root/build" -DBUILD_TESTING=ON >/dev/null
cmake --build "$root/build" -j"$jobs"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"
