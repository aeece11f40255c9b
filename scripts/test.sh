#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests. With no argument it runs every
# stage, in this order; name stages to run only those:
#   quick     the normal build's unit, interface, API and node tests
#   sanitize  unit, interface and API tests and the abrupt-exit test under AddressSanitizer
#             and UndefinedBehaviorSanitizer; worker, cell and node tests under ThreadSanitizer
#   fuzz      each fuzz target for ZELK_FUZZ_SECONDS (30 unless set), two at a time
#   e2e       the real window under Xvfb, and under weston on Wayland
#   package   the Debian package (scripts/package.sh, in its build root): checked with
#             lintian, unpacked and started
#   portable  the Linux tarball (scripts/portable.sh) unpacked and run in minbase roots of
#             Debian 11, 12, 13 and unstable, and read by a screen reader's client in
#             Debian 12 and 13 roots with the accessibility stack, made with debootstrap
#             once and kept in the download folder (needs root)
#   windows   the Windows build, cross-compiled in the release's Windows build root: its unit,
#             interface, API and node tests and the real window under Wine, and the
#             installer and the zip, checked under Wine
#   reproducible  the release (scripts/release.sh) built twice, the second time in another
#             path, at another time, as another user..., compared byte for byte; and
#             scripts/verify.sh tried on it
#   all       all of the above
#   e.g. ./scripts/test.sh quick e2e
set -Eeuo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
# New build folders use Ninja; one configured before with another generator keeps it.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
# The stages, in the order "all" runs them; each is the function stage_NAME below.
stages=(quick sanitize fuzz e2e package portable windows reproducible)

selected=()
for name in "${@:-all}"; do
  if [ "$name" = all ]; then
    selected+=("${stages[@]}")
  elif [[ " ${stages[*]} " == *" $name "* ]]; then
    selected+=("$name")
  else
    echo "test.sh: no stage \"$name\"; the stages: ${stages[*]} all" >&2
    exit 2
  fi
done

# A failing command names itself, its stage and its status: under set -e the run would
# otherwise end with no word of why. set -E carries this into the functions.
stage=setup
trap 'echo "test.sh: $stage: \"$BASH_COMMAND\" failed with exit status $? (line $LINENO)" >&2' ERR

"$root/scripts/bootstrap.sh" test

configure() {  # configure BUILD_DIR [cmake options...]
  local dir=$1
  shift
  cmake -S "$root" -B "$root/$dir" "$@" >/dev/null
}
build() {  # build BUILD_DIR [targets...]
  local dir=$1
  shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$root/$dir" -j"$jobs" "${targets[@]}"
}
run_tests() {  # run_tests BUILD_DIR LABEL_REGEX
  ctest --test-dir "$root/$1" --output-on-failure -j"$jobs" -L "$2"
}

stage_quick() {
  configure build -DBUILD_TESTING=ON
  build build unit_tests ui_tests api_tests devnode_tests
  run_tests build '^(unit|ui|api|devnode)$'
}

stage_sanitize() {
  configure build-asan -DBUILD_TESTING=ON -DZELK_SANITIZE=address,undefined
  build build-asan unit_tests ui_tests api_tests wallet_probe layout_dump
  ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" run_tests build-asan '^(unit|ui|api|exit)$'

  configure build-tsan -DBUILD_TESTING=ON -DZELK_SANITIZE=thread
  build build-tsan api_tests unit_tests devnode_tests
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
    run_tests build-tsan '^(unit|api|devnode)$'
}

stage_fuzz() {
  CC=clang CXX=clang++ configure build-fuzz -DZELK_FUZZ=ON
  build build-fuzz
  run_tests build-fuzz '^fuzz$'
  # How much each target tried, from its final statistics.
  sed -n -e 's/^[0-9]*\/[0-9]* Test: fuzz_/fuzzed /p' -e 's/^stat::number_of_executed_units: */  executions: /p' \
    "$root/build-fuzz/Testing/Temporary/LastTest.log"
}

stage_e2e() {
  configure build -DBUILD_TESTING=ON
  build build zelk-wallet zelk-devnode zelk-launch wallet_probe layout_dump
  run_tests build '^e2e$'
}

stage_package() {
  # The package as it ships, from its build root.
  "$root/scripts/package.sh" "$root/build-package"
  configure build -DBUILD_TESTING=ON
  build build layout_dump  # where its menu test clicks
  local deb
  deb=$(ls "$root"/build-package/zelk-wallet_*.deb)
  ZELK_DEB=$deb run_tests build '^package$'
}

# The tarball run in roots of other Debian releases, its screens held to the host build's,
# built with the tarball's fonts (Debian 12's, which a Debian 13 host's own fonts are not).
stage_portable() {
  "$root/scripts/portable.sh" "$root/build-portable"
  configure build -DBUILD_TESTING=ON
  build build layout_dump zelk-devnode  # where the tests click; a node of the test's own
  configure build-portable/host -DBUILD_TESTING=OFF -DZELK_FONT_DIR="$root/build-portable/fonts"
  build build-portable/host zelk-wallet
  local version
  version=$(sed -n 's/^project(zelk-wallet VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  ZELK_TARBALL="$root/build-portable/zelk-wallet-$version-linux-x86_64.tar.gz" \
    ZELK_HOST_WALLET="$root/build-portable/host/zelk-wallet" run_tests build '^portable$'
}

# The project's Wine prefix, made or brought up to date once before the tests share it
# (the end-to-end and package tests copy it), inside one Wine server that stays up 10 s
# past each program, sparing every test program the server's start. That server starts
# first, once any left by an earlier run is ended: so no other server holds the prefix
# when it starts, and the whole set-up can simply run again. Wine's errors go to a log,
# shown when a step fails.
wine_session() {
  wine_log="$root/build-windows/wine-session.log"
  : >"$wine_log"
  wineserver --kill >/dev/null 2>&1 || true
  mkdir -p "$WINEPREFIX"
  wine_step wineserver --persistent=10 && wine_step "$root/scripts/wine.sh" wineboot --init
}
wine_step() {  # wine_step COMMAND...: on a failure, says so and what Wine reported
  local status=0
  WINEDEBUG=fixme-all "$@" >>"$wine_log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && return 0
  echo "test.sh: windows: \"$*\" failed with exit status $status; Wine reported:" >&2
  sed 's/^/  /' "$wine_log" >&2
  return "$status"
}

stage_windows() {
  "$root/scripts/bootstrap.sh" windows
  # The walk-through under Wine talks to the local node built for this host, the Windows
  # window is compared with this host's, and the launcher's test clicks where the host's
  # layout puts the buttons.
  configure build -DBUILD_TESTING=ON
  build build zelk-devnode wallet_probe layout_dump
  # The Windows programs, their tests, the installer and the zip, built as the release's
  # are: in its Windows build root, with its compiler and libraries, whatever the host runs.
  "$root/scripts/windows-release.sh" --tests "$root/build-windows" "$root/build"
  export WINEPREFIX="$root/.cache/wine"
  # A step that failed has said so; a second failure ends the run with its status.
  # A prefix whose first set-up failed stays broken (seen: its kernel32.dll not found):
  # the second try makes a new one.
  wine_session || {
    echo "test.sh: windows: setting up the Wine session once more, in a new prefix" >&2
    rm -rf "$WINEPREFIX"
    wine_session || exit
  }
  run_tests build-windows '^(unit|ui|api|devnode)$'
  wineserver --kill >/dev/null 2>&1 || true
  run_tests build-windows '^(e2e|package)$'
  unset WINEPREFIX
}

stage_reproducible() {
  "$root/tests/release/reproducible.sh"
}

for stage in "${selected[@]}"; do
  echo "== test.sh: $stage"
  start=$(date +%s)
  "stage_$stage"
  echo "== test.sh: $stage passed in $(($(date +%s) - start)) s"
done
